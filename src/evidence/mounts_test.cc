/*
 * Runs assignMounts over real fixture hives placed at invented paths and checks the mount, role,
 * SID, snapshot flag and duplicates it gives each one. Content and place are chosen separately:
 * `found` reads a fixture for its facts and then overwrites its path, so one hive can stand in a
 * standard layout, a flat folder or a shadow copy. `columns` turns the records into text lines,
 * which the table test compares with the expected ones in file order. The other two tests read the
 * fields directly and check the statuses that end a run early.
 */
#include "evidence/mounts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/evidence_hives.h"
#include "text/utf.h"

namespace {

// Only `path` decides where the hive seems to lie; the fixture's name never reaches assignMounts.
struct File {
  std::u16string path;
  const char* hive;  ///< the fixture under tests/fixtures/evidence/, without ".hiv"
};

// The committed fixtures (HiveBuilder.CommittedFixtureHivesAreCurrent keeps them the builder's),
// looked at as the search looks at a file.
std::vector<FoundHive> found(const std::vector<File>& files) {
  std::vector<FoundHive> hives;
  const std::filesystem::path folder = std::filesystem::path(KESTRUN_SOURCE_DIR) / "tests" / "fixtures" / "evidence";
  const FileTree tree{TreeKind::Folder, decodeUtf8(folder.string()), {}};
  for (const File& file : files) {
    // A fresh result for each file, so the count of one below speaks of this fixture alone.
    HiveSearch search;
    searchFiles(tree, {decodeUtf8(file.hive) + u".hiv"}, search);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a vector cannot do. A fixture that yields no hive is left out, and the shorter list then
    // fails the caller's comparison.
    EXPECT_EQ(search.hives.size(), 1u) << file.hive;
    if (search.hives.empty()) continue;
    // The facts stay those of the fixture's content; only the place changes. This is how a
    // SOFTWARE hive can be put at config/SAM.
    search.hives.front().path = file.path;
    hives.push_back(std::move(search.hives.front()));
  }
  return hives;
}

// The inventory's text columns: the mount ("(...)" where not mounted, "-" for none) and the role.
std::vector<std::u16string> columns(const std::vector<MountedHive>& mounts) {
  std::vector<std::u16string> lines;
  for (const MountedHive& m : mounts) {
    // A copy of SYSTEM below RegBack gives "(HKEY_LOCAL_MACHINE\SYSTEM) SYSTEM": its role names a
    // mount, but it is not the hive mounted there.
    std::u16string line = m.mount.empty() ? u"-" : m.mounted ? m.mount : u"(" + m.mount + u")";
    lines.push_back(line + u" " + std::u16string(roleName(m.role)));
  }
  return lines;
}

// `expected` holds one line for each of `files` at the same index, so a file added in the middle
// needs its line at the same position.
struct Case {
  const char* name;
  std::vector<File> files;  ///< in path order, as the search gives them
  std::vector<std::u16string> expected;
};

TEST(Mounts, StandardLayoutsAndFlatFolders) {
  const std::u16string config = u"C/Windows/System32/config/";
  // Once one hive fits a standard place, only hives at such places are mounted. With SOFTWARE
  // content at config/SAM and SYSTEM at config/SYSTEM, the first loses its place because the role
  // differs, and the second makes the layout standard, so SOFTWARE is named but not mounted. In a
  // flat folder every hive that is no copy may be mounted, and different contents at one name
  // cancel each other. Where no SID is found the profile's folder names the user: the hive at
  // Users/Bob becomes HKEY_USERS\Bob, since its path outranks the folder it was loaded from.
  const Case cases[] = {
      {"standard layout: places decide, RegBack and stray copies are not mounted",
       {{u"C/EFI/Microsoft/Boot/BCD", "bcd"},
        {u"C/Users/Alice/AppData/Local/Microsoft/Windows/UsrClass.dat", "usrclass_alice"},
        {u"C/Users/Alice/NTUSER.DAT", "ntuser_alice"},
        {u"C/Users/Default/NTUSER.DAT", "ntuser_template"},
        {u"C/Users/Public/old_ntuser.dat", "ntuser_elodie"},
        {u"C/Users/élodie/NTUSER.DAT", "ntuser_elodie"},
        {u"C/Windows/AppCompat/Programs/Amcache.hve", "amcache"},
        {u"C/Windows/ServiceProfiles/LocalService/NTUSER.DAT", "ntuser_localservice"},
        {config + u"BCD-Template", "bcd_template"},
        {config + u"DEFAULT", "default"},
        {config + u"RegBack/SYSTEM", "system_other"},
        {config + u"SAM", "sam"},
        {config + u"SOFTWARE", "software"},
        {config + u"SYSTEM", "system"},
        {config + u"systemprofile/NTUSER.DAT", "ntuser_system"}},
       {u"HKEY_LOCAL_MACHINE\\BCD00000000 BCD", u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1001_Classes USRCLASS",
        u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1001 NTUSER", u"- NTUSER",
        u"(HKEY_USERS\\S-1-5-21-1111-2222-3333-1002) NTUSER", u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1002 NTUSER",
        u"- AMCACHE", u"HKEY_USERS\\S-1-5-19 NTUSER", u"- BCD", u"HKEY_USERS\\.DEFAULT DEFAULT",
        u"(HKEY_LOCAL_MACHINE\\SYSTEM) SYSTEM", u"HKEY_LOCAL_MACHINE\\SAM SAM", u"HKEY_LOCAL_MACHINE\\SOFTWARE SOFTWARE",
        u"HKEY_LOCAL_MACHINE\\SYSTEM SYSTEM", u"HKEY_USERS\\S-1-5-18 NTUSER"}},
      {"a place holding another role's hive is no standard place",
       {{config + u"SAM", "software"}, {config + u"SYSTEM", "system"}},
       {u"(HKEY_LOCAL_MACHINE\\SOFTWARE) SOFTWARE", u"HKEY_LOCAL_MACHINE\\SYSTEM SYSTEM"}},
      {"flat folder of renamed hives: roles from content, users from the base block and ProfileList",
       {{u"a.dat", "system"}, {u"b", "software"}, {u"c", "ntuser_alice"}, {u"d", "usrclass_alice"},
        {u"e", "ntuser_elodie"}, {u"f", "default"}, {u"g", "ntuser_template"}, {u"h", "bcd_template"},
        {u"i", "bcd"}, {u"j", "ntuser_carol"}, {u"k", "ntuser_localservice"}, {u"l", "amcache"}},
       {u"HKEY_LOCAL_MACHINE\\SYSTEM SYSTEM", u"HKEY_LOCAL_MACHINE\\SOFTWARE SOFTWARE",
        u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1001 NTUSER", u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1001_Classes USRCLASS",
        u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1002 NTUSER", u"HKEY_USERS\\.DEFAULT DEFAULT", u"- NTUSER", u"- BCD",
        u"HKEY_LOCAL_MACHINE\\BCD00000000 BCD", u"HKEY_USERS\\S-1-5-21-4444-5555-6666-1003 NTUSER",
        u"HKEY_USERS\\S-1-5-19 NTUSER", u"- AMCACHE"}},
      {"flat folder: copies count as one, two contents at one name mount neither",
       {{u"copy1/SOFTWARE", "software"}, {u"copy2/SOFTWARE", "software"}, {u"sys1", "system"}, {u"sys2", "system_other"}},
       {u"HKEY_LOCAL_MACHINE\\SOFTWARE SOFTWARE", u"(HKEY_LOCAL_MACHINE\\SOFTWARE) SOFTWARE",
        u"(HKEY_LOCAL_MACHINE\\SYSTEM) SYSTEM", u"(HKEY_LOCAL_MACHINE\\SYSTEM) SYSTEM"}},
      {"a profile without a ProfileList entry: the SID its UsrClass root names",
       {{u"C/Users/Alice/AppData/Local/Microsoft/Windows/UsrClass.dat", "usrclass_alice"},
        {u"C/Users/Alice/NTUSER.DAT", "ntuser_alice"},
        {u"C/Users/Bob/NTUSER.DAT", "ntuser_elodie"}},
       {u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1001_Classes USRCLASS", u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1001 NTUSER",
        u"HKEY_USERS\\Bob NTUSER"}},
      {"flat folder without a SOFTWARE hive: the profile folder names the user",
       {{u"NTUSER.DAT", "ntuser_alice"}}, {u"HKEY_USERS\\Alice NTUSER"}},
      {"an installation copied twice byte for byte is one",
       {{u"a/C/Windows/System32/config/SYSTEM", "system"}, {u"b/C/Windows/System32/config/SYSTEM", "system"}},
       {u"HKEY_LOCAL_MACHINE\\SYSTEM SYSTEM", u"(HKEY_LOCAL_MACHINE\\SYSTEM) SYSTEM"}},
      {"shadow copies are never mounted nor a second installation",
       {{u"C/Windows/System32/config/SYSTEM", "system"},
        {u"HarddiskVolumeShadowCopy3/Windows/System32/config/SYSTEM", "system_other"}},
       {u"HKEY_LOCAL_MACHINE\\SYSTEM SYSTEM", u"(HKEY_LOCAL_MACHINE\\SYSTEM) SYSTEM"}},
      {"URL-encoded components match after decoding",
       {{u"uploads/ntfs/%5C%5C.%5CC%3A/Users/%C3%A9lodie/NTUSER.DAT", "ntuser_elodie"},
        {u"uploads/ntfs/%5C%5C.%5CC%3A/Windows/System32/config/SOFTWARE", "software"}},
       {u"HKEY_USERS\\S-1-5-21-1111-2222-3333-1002 NTUSER", u"HKEY_LOCAL_MACHINE\\SOFTWARE SOFTWARE"}},
  };
  for (const Case& c : cases) {
    // Names the case in every failure below, as all cases share the same assertions.
    SCOPED_TRACE(c.name);
    std::vector<MountedHive> mounts;
    // A wrong status leaves no records worth comparing, so it ends the whole test and the cases
    // after it do not run.
    ASSERT_EQ(assignMounts(found(c.files), mounts), MountStatus::Ok);
    // Compared as UTF-8 so that a failure prints readable text, and as whole vectors so that a
    // missing or extra record fails too.
    std::vector<std::string> actual, expected;
    for (const std::u16string& line : columns(mounts)) appendUtf8(line, actual.emplace_back());
    for (const std::u16string& line : c.expected) appendUtf8(line, expected.emplace_back());
    EXPECT_EQ(actual, expected);
  }
}

// Alice's hive comes before SOFTWARE, yet gets its SID from that hive's profile list, because the
// list is picked before any hive is named.
TEST(Mounts, FieldsBesideTheName) {
  std::vector<MountedHive> mounts;
  ASSERT_EQ(assignMounts(found({{u"C/Users/Alice/NTUSER.DAT", "ntuser_alice"},
                                {u"C/Windows/System32/config/SOFTWARE", "software"},
                                {u"HarddiskVolumeShadowCopy1/Users/Alice/NTUSER.DAT", "ntuser_alice"},
                                {u"HarddiskVolumeShadowCopy1/Windows/System32/config/SYSTEM", "system"}}),
                         mounts),
            MountStatus::Ok);
  EXPECT_EQ(mounts[0].sid, hivebuild::kAliceSid);
  // Duplicates are indexes into the input and point both ways. They are found by content alone, so
  // a snapshot counts as a copy of the live hive even though it can never be mounted.
  EXPECT_EQ(mounts[0].duplicates, std::vector<std::size_t>{2});
  EXPECT_EQ(mounts[2].duplicates, std::vector<std::size_t>{0});
  EXPECT_FALSE(mounts[0].snapshot);
  EXPECT_TRUE(mounts[2].snapshot);
  EXPECT_FALSE(mounts[2].mounted);
  EXPECT_TRUE(mounts[3].snapshot);
  // The mount comes from the role, so a snapshot still has one although its path is not matched
  // against the standard places.
  EXPECT_EQ(mounts[3].mount, u"HKEY_LOCAL_MACHINE\\SYSTEM");
  EXPECT_FALSE(mounts[3].mounted);  // nothing else is mounted there, and still a snapshot is not
  // A machine hive has no user, so its SID stays empty even when it supplies the profile list.
  EXPECT_EQ(mounts[1].sid, u"");
}

TEST(Mounts, RunsThatEndBeforeAnyListing) {
  // Starts with one record so that the size check after the empty run shows the output was left as
  // it was.
  std::vector<MountedHive> mounts{MountedHive{}};
  EXPECT_EQ(assignMounts({}, mounts), MountStatus::NoHive);
  EXPECT_EQ(mounts.size(), 1u);
  // Both paths end in the same standard place below different tops, PC1 and PC2, and their bytes
  // differ. With equal bytes they would pass as one installation copied twice.
  EXPECT_EQ(assignMounts(found({{u"PC1/Windows/System32/config/SYSTEM", "system"},
                                {u"PC2/Windows/System32/config/SYSTEM", "system_other"}}),
                         mounts),
            MountStatus::TwoInstallations);
  // Users of two machines at one place are two installations too.
  EXPECT_EQ(assignMounts(found({{u"PC1/Users/Alice/NTUSER.DAT", "ntuser_alice"},
                                {u"PC2/Users/Alice/NTUSER.DAT", "ntuser_elodie"}}),
                         mounts),
            MountStatus::TwoInstallations);
}

}  // namespace
