# Install rules and packages: the program and its manual page where a Linux system expects them,
# a Debian package from the Linux presets and a zip of the static exe from the Windows ones.
# Every version number comes from project().
include(GNUInstallDirs)

if(WIN32)
  # The zip holds the exe, the README and the licence side by side in one folder.
  install(TARGETS kestrun RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
else()
  install(TARGETS kestrun RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Manual page and changelog compressed as Debian's policy asks (-n: no name or time inside, so
  # the same source gives the same bytes).
  set(doc_build_dir ${CMAKE_BINARY_DIR}/doc)
  configure_file(doc/kestrun.1.in ${doc_build_dir}/kestrun.1 @ONLY)
  configure_file(packaging/debian/changelog.in ${doc_build_dir}/changelog @ONLY)
  find_program(GZIP gzip REQUIRED)
  add_custom_command(OUTPUT ${doc_build_dir}/kestrun.1.gz ${doc_build_dir}/changelog.gz
    COMMAND ${GZIP} -9nkf kestrun.1 changelog
    WORKING_DIRECTORY ${doc_build_dir}
    DEPENDS ${doc_build_dir}/kestrun.1 ${doc_build_dir}/changelog
    VERBATIM)
  add_custom_target(docs ALL DEPENDS ${doc_build_dir}/kestrun.1.gz ${doc_build_dir}/changelog.gz)
  install(FILES ${doc_build_dir}/kestrun.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md packaging/debian/copyright ${doc_build_dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME kestrun)
set(CPACK_PACKAGE_VENDOR "kestrun authors")
set(CPACK_PACKAGE_CONTACT "kestrun authors <kestrun@kestrun.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the Windows registry from offline hive files")
set(CPACK_STRIP_FILES ON)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME kestrun-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME kestrun-${PROJECT_VERSION}-win32)
  endif()
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"kestrun lists Windows registry keys with their last-write time and class, and
their values with type and rendered data, recursively, from an offline regf
hive file (SYSTEM, SOFTWARE, NTUSER.DAT and the like) copied off a Windows
machine. The listing can be narrowed by date, data type and search text,
sorted, or given as key names only, on standard output or in a UTF-16 file.
Every offset, size and count read from the hive is checked before use, so
damaged and hostile hives are listed as far as they can be, never read out of
bounds.")
endif()
include(CPack)
