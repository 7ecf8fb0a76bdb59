/*
 * Checks the facts read from hives: roles and mount data from the committed fixtures, the dirty
 * flag from a real user hive, and the outcome of damaged records from hives built in the test.
 * factsOfFile opens a file, reads its first 4096 bytes and hands both to readHiveFacts, and the
 * fixture tests go through it. The damage test calls readHiveFacts itself, because it also expects
 * failures.
 */
#include "evidence/hive_facts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <fstream>
#include <map>

#include "evidence/hive_search.h"
#include "support/evidence_hives.h"
#include "support/hive_builder.h"
#include "support/shared_hives.h"
#include "text/utf.h"

namespace {

using hivebuild::FixtureHive;

const std::filesystem::path kFixtures = std::filesystem::path(KESTRUN_SOURCE_DIR) / "tests" / "fixtures";

// The facts of the hive file at `path`, read as the search reads them.
HiveFacts factsOfFile(const std::filesystem::path& path) {
  HiveFacts facts;
  ByteSource source;
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning
  // HiveFacts cannot do.
  EXPECT_TRUE(openByteSource(decodeUtf8(path.string()), source)) << path;
  std::array<std::byte, 4096> head{};
  std::size_t done = 0;
  EXPECT_EQ(readSourceAt(source, 0, head, done), 0u);
  // The head is cut to the bytes actually read, so a file under 4096 bytes is not padded with
  // zeros.
  EXPECT_TRUE(readHiveFacts(source, Bytes(head).first(done), facts)) << path;
  closeByteSource(source);
  return facts;
}

// The committed fixture (HiveBuilder.CommittedFixtureHivesAreCurrent keeps it the builder's).
HiveFacts factsOf(const std::string& fileName) { return factsOfFile(kFixtures / fileName); }

// Keyed by file name so that a test can match the builder's hives against a table of expectations.
std::map<std::string, std::vector<std::byte>> evidenceByName() {
  std::map<std::string, std::vector<std::byte>> hives;
  for (FixtureHive& hive : hivebuild::evidenceHives()) hives[hive.fileName] = std::move(hive.bytes);
  return hives;
}

// The role comes from the keys, whatever the file is called; a user hive is NTUSER until its
// place says DEFAULT (mounts.h).
TEST(HiveFacts, RolesComeFromContent) {
  // The table holds no DEFAULT: default.hiv has the content of a user hive, and content alone
  // decides here.
  const std::map<std::string, std::u16string_view> expected{
      {"evidence/system.hiv", u"SYSTEM"},         {"evidence/system_other.hiv", u"SYSTEM"},
      {"evidence/software.hiv", u"SOFTWARE"},     {"evidence/software_other.hiv", u"SOFTWARE"},
      {"evidence/sam.hiv", u"SAM"},               {"evidence/security.hiv", u"SECURITY"},
      {"evidence/components.hiv", u"COMPONENTS"}, {"evidence/drivers.hiv", u"DRIVERS"},
      {"evidence/bbi.hiv", u"BBI"},               {"evidence/elam.hiv", u"ELAM"},
      {"evidence/bcd.hiv", u"BCD"},               {"evidence/bcd_template.hiv", u"BCD"},
      {"evidence/default.hiv", u"NTUSER"},        {"evidence/ntuser_alice.hiv", u"NTUSER"},
      {"evidence/ntuser_elodie.hiv", u"NTUSER"},  {"evidence/ntuser_template.hiv", u"NTUSER"},
      {"evidence/ntuser_system.hiv", u"NTUSER"},  {"evidence/ntuser_localservice.hiv", u"NTUSER"},
      {"evidence/ntuser_carol.hiv", u"NTUSER"},   {"evidence/usrclass_alice.hiv", u"USRCLASS"},
      {"evidence/amcache.hiv", u"AMCACHE"},
  };
  const auto hives = evidenceByName();
  // Equal counts make a hive added to the builder fail here until it has a row, before expected.at
  // would throw for the missing name.
  ASSERT_EQ(hives.size(), expected.size());
  for (const auto& [name, bytes] : hives) {
    SCOPED_TRACE(name);
    (void)bytes;
    // The builder supplies the names; the content under test comes from the committed file of that
    // name.
    EXPECT_EQ(roleName(factsOf(name).role), expected.at(name));
  }
  // A hive of none of these shapes (the bundled sample is a vendor's SOFTWARE subtree).
  EXPECT_EQ(factsOf("sample.hiv").role, HiveRole::Unknown);
}

TEST(HiveFacts, WhatTheMountsNeed) {
  const HiveFacts system = factsOf("evidence/system.hiv");
  EXPECT_EQ(system.currentControlSet, 1u);
  // The text is 31 characters long, as much as fits with its terminator, which is why SystemRoot
  // has lost its first two letters.
  EXPECT_EQ(system.loadedFrom, u"stemRoot\\System32\\Config\\SYSTEM");
  EXPECT_EQ(factsOf("evidence/system_other.hiv").currentControlSet, 2u);
  EXPECT_FALSE(factsOf("evidence/software.hiv").currentControlSet.has_value());

  const HiveFacts software = factsOf("evidence/software.hiv");
  // ASSERT, because the next lines index the fourth profile and must not run on a shorter list.
  ASSERT_EQ(software.profiles.size(), 5u);
  EXPECT_EQ(software.profiles[3].sid, hivebuild::kAliceSid);
  EXPECT_EQ(software.profiles[3].imagePath, u"C:\\Users\\Alice");
  EXPECT_TRUE(factsOf("evidence/software_other.hiv").profiles.empty());

  EXPECT_EQ(factsOf("evidence/usrclass_alice.hiv").heldSid, hivebuild::kAliceSid);
  EXPECT_EQ(factsOf("evidence/ntuser_carol.hiv").heldSid, hivebuild::kCarolSid);
  // A user hive need not contain a key named by its SID; the search then ends with an empty string
  // and not an error.
  EXPECT_EQ(factsOf("evidence/ntuser_alice.hiv").heldSid, u"");
  // Only the last 31 characters of the path fit the base block.
  EXPECT_EQ(factsOf("evidence/ntuser_localservice.hiv").loadedFrom, u"rofiles\\LocalService\\NTUSER.DAT");
}

TEST(HiveFacts, DirtyRealUserHive) {
  const std::filesystem::path path = sharedHivesFolder() / "dirty" / "transactions_NTUSER.DAT";
  // The shared hives may be absent on a machine, so the test is skipped there and does not fail.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
  const HiveFacts facts = factsOfFile(path);
  EXPECT_EQ(facts.role, HiveRole::Ntuser);
  // The flag comes from the base block alone, and the role is found without applying the hive's
  // logs.
  EXPECT_TRUE(facts.dirty);
}

TEST(HiveFacts, SidsAndHiveStarts) {
  for (std::u16string_view sid : {u"S-1-5-18", u"S-1-5-21-1-2-3-1001", u"s-1-0"}) EXPECT_TRUE(looksLikeSid(sid));
  // In turn: too short, ending on '-', an empty number, a wrong first letter, a letter after a
  // digit, and too short again.
  for (std::u16string_view no : {u"S-1-", u"S-1-5-", u"S-1--5", u"X-1-5", u"S-1-5a", u"S-1"}) EXPECT_FALSE(looksLikeSid(no));

  std::vector<std::byte> head = hivebuild::evidenceHives().front().bytes;
  head.resize(4096);
  EXPECT_TRUE(startsHive(head));
  // The file type field takes bytes 28 to 31, so 32 bytes are the least that can be judged and 31
  // cut the field.
  EXPECT_TRUE(startsHive(Bytes(head).first(32)));
  EXPECT_FALSE(startsHive(Bytes(head).first(31)));  // no file type field
  // A log's base block carries the same signature as a hive's; the type at offset 28 is what tells
  // them apart.
  for (std::uint32_t logType : {1u, 2u, 6u}) {
    std::vector<std::byte> log = head;
    hivebuild::putU32(log, 28, logType);
    EXPECT_FALSE(startsHive(log)) << logType;
  }
  // Turns the signature "regf" into "regF", so the comparison must heed case.
  head[3] = std::byte{'F'};
  EXPECT_FALSE(startsHive(head));
}

}  // namespace

namespace {

// A SYSTEM-shaped hive with one field broken: each lookup ends, reads inside the file only, and
// finds nothing where the records are damaged.
TEST(HiveFacts, DamagedRecordsEndTheirLookups) {
  using hivebuild::Key;
  using hivebuild::Value;
  // Select and ControlSet001 are together what the System rule asks for, so losing the root's
  // subkey list is enough to turn the role into Unknown.
  Key select;
  select.name = u"Select";
  select.values = {Value{u"Current", 4, hivebuild::dword(1), false}};
  Key controlSet;
  controlSet.name = u"ControlSet001";
  Key root;
  root.subkeys = {controlSet, select};
  const hivebuild::BuiltHive built = hivebuild::buildHive(root);
  // Cell offsets count from the end of the 4096-byte base block, hence the 4096 added where a case
  // writes to the root cell itself.
  const std::uint32_t rootCell = built.layout.keyCells.at(u"");
  const std::uint32_t rootList = built.layout.subkeyLists.at(u"");
  struct Case {
    const char* name;
    std::function<void(std::vector<std::byte>&)> damage;
    bool opens;
    HiveRole role;
  };
  // The sound case shows that the other results come from the damage. Offset 36 holds the root
  // cell's offset: 0x7FFFFFF8 is a multiple of 8, so it fails on range alone, while rootCell + 4
  // fails on alignment. A cell in use has a negative size, so 0x60 marks a free one, and
  // 0x80000000 is the one negative size that has no positive counterpart in 32 bits.
  const Case cases[] = {
      {"sound", [](std::vector<std::byte>&) {}, true, HiveRole::System},
      {"root cell past the file", [](std::vector<std::byte>& b) { hivebuild::putU32(b, 36, 0x7FFFFFF8); }, false,
       HiveRole::Unknown},
      {"root cell not aligned", [&](std::vector<std::byte>& b) { hivebuild::putU32(b, 36, rootCell + 4); }, false,
       HiveRole::Unknown},
      {"root cell free", [&](std::vector<std::byte>& b) { hivebuild::putU32(b, 4096 + rootCell, 0x60); }, false,
       HiveRole::Unknown},
      {"root cell of INT32_MIN bytes",
       [&](std::vector<std::byte>& b) { hivebuild::putU32(b, 4096 + rootCell, 0x80000000u); }, false, HiveRole::Unknown},
      {"root list an ri of itself",
       [&](std::vector<std::byte>& b) {
         // Makes the list an index of one entry that points back to itself. A reader that followed
         // it without a limit would not return; the root key is still sound, so the hive opens
         // with no subkeys found.
         const std::size_t at = hivebuild::payloadAt(rootList);
         b[at] = std::byte{'r'};
         b[at + 1] = std::byte{'i'};
         hivebuild::putU16(b, at + 2, 1);
         hivebuild::putU32(b, at + 4, rootList);
       },
       true, HiveRole::Unknown},
      {"root list counting past its cell",
       [&](std::vector<std::byte>& b) { hivebuild::putU16(b, hivebuild::payloadAt(rootList) + 2, 0xFFFF); }, true,
       HiveRole::Unknown},
  };
  // A name of its own: other builds may run this test at the same time.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kestrun_damaged_facts_" + std::to_string(std::random_device{}()) + ".hiv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one damage does not carry over into the next.
    std::vector<std::byte> bytes = built.bytes;
    c.damage(bytes);
    ASSERT_TRUE(hivebuild::writeFile(file.string(), bytes));
    ByteSource source;
    ASSERT_TRUE(openByteSource(decodeUtf8(file.string()), source));
    HiveFacts facts;
    // The head is taken from the damaged bytes, so it agrees with the file just written.
    EXPECT_EQ(readHiveFacts(source, Bytes(bytes).first(4096), facts), c.opens);
    EXPECT_EQ(facts.role, c.role);
    // Closed before the next turn writes to the same path.
    closeByteSource(source);
  }
  std::filesystem::remove(file);
}

}  // namespace
