#pragma once
// The registry's shared vocabulary, defined once for every layer: the Windows error codes the
// registry calls return (0 = success), the predefined root keys as the 32-bit values Windows
// gives them, the access and view flags, the value types, and what a key query reports. The names are the Windows
// ones on purpose; a file that also includes <windows.h> includes it after this header, and its
// macros of the same names and values take over from there.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::uint32_t ERROR_BADDB = 1009;
inline constexpr std::uint32_t ERROR_REGISTRY_CORRUPT = 1015;

inline constexpr std::uintptr_t HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr std::uintptr_t HKEY_CURRENT_USER = 0x80000001u;
inline constexpr std::uintptr_t HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr std::uintptr_t HKEY_USERS = 0x80000003u;
inline constexpr std::uintptr_t HKEY_CURRENT_CONFIG = 0x80000005u;

inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WOW64_64KEY = 0x0100;
inline constexpr std::uint32_t KEY_WOW64_32KEY = 0x0200;

// The value types that have names; a value may carry any other number too.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;
inline constexpr std::uint32_t REG_RESOURCE_LIST = 8;
inline constexpr std::uint32_t REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr std::uint32_t REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr std::uint32_t REG_QWORD = 11;

/// Windows refuses keys deeper than this below the root; so do we, in the offline backend and in
/// the walk, which also bounds every path a hostile hive can make us follow.
inline constexpr std::size_t kMaxKeyDepth = 512;

inline constexpr std::size_t kClassCapacity = 260;  ///< class buffer, terminator included

struct KeyInfo {
  std::uint32_t subkeyCount = 0;
  std::uint32_t maxSubkeyNameLength = 0;  ///< characters, no terminator
  std::uint32_t valueCount = 0;
  std::uint32_t maxValueNameLength = 0;   ///< characters, no terminator
  std::uint32_t maxValueDataSize = 0;     ///< bytes
  std::uint64_t lastWriteTime = 0;        ///< UTC FILETIME
  std::u16string className;               ///< at most kClassCapacity - 1 characters
  // What of the key could not be read (a hive's damage; never set for the live registry). Such a
  // part is unknown, not absent: a subkey or value missing from the enumeration may still exist.
  bool subkeysIncomplete = false;  ///< the subkey list, or a subkey it names, could not be read whole
  bool valuesIncomplete = false;   ///< the value list, a value it names, or a value's data could not be read whole
};
