#include "evidence/hive_facts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "evidence/hive_search.h"
#include "support/evidence_hives.h"
#include "support/hive_builder.h"

namespace {

using hivebuild::FixtureHive;

HiveFacts factsOf(const std::vector<std::byte>& bytes) {
  HiveFacts facts;
  EXPECT_TRUE(readHiveFacts(bytes, facts));
  return facts;
}

std::map<std::string, std::vector<std::byte>> evidenceByName() {
  std::map<std::string, std::vector<std::byte>> hives;
  for (FixtureHive& hive : hivebuild::evidenceHives()) hives[hive.fileName] = std::move(hive.bytes);
  return hives;
}

// The role comes from the keys, whatever the file is called; a user hive is NTUSER until its
// place says DEFAULT (mounts.h).
TEST(HiveFacts, RolesComeFromContent) {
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
  ASSERT_EQ(hives.size(), expected.size());
  for (const auto& [name, bytes] : hives) {
    SCOPED_TRACE(name);
    EXPECT_EQ(roleName(factsOf(bytes).role), expected.at(name));
  }
  // A hive of none of these shapes (the bundled sample is a vendor's SOFTWARE subtree).
  EXPECT_EQ(factsOf(hivebuild::fixtureHives().front().bytes).role, HiveRole::Unknown);
}

TEST(HiveFacts, WhatTheMountsNeed) {
  const auto hives = evidenceByName();
  const HiveFacts system = factsOf(hives.at("evidence/system.hiv"));
  EXPECT_EQ(system.currentControlSet, 1u);
  EXPECT_EQ(system.loadedFrom, u"stemRoot\\System32\\Config\\SYSTEM");
  EXPECT_EQ(factsOf(hives.at("evidence/system_other.hiv")).currentControlSet, 2u);
  EXPECT_FALSE(factsOf(hives.at("evidence/software.hiv")).currentControlSet.has_value());

  const HiveFacts software = factsOf(hives.at("evidence/software.hiv"));
  ASSERT_EQ(software.profiles.size(), 5u);
  EXPECT_EQ(software.profiles[3].sid, hivebuild::kAliceSid);
  EXPECT_EQ(software.profiles[3].imagePath, u"C:\\Users\\Alice");
  EXPECT_TRUE(factsOf(hives.at("evidence/software_other.hiv")).profiles.empty());

  EXPECT_EQ(factsOf(hives.at("evidence/usrclass_alice.hiv")).heldSid, hivebuild::kAliceSid);
  EXPECT_EQ(factsOf(hives.at("evidence/ntuser_carol.hiv")).heldSid, hivebuild::kCarolSid);
  EXPECT_EQ(factsOf(hives.at("evidence/ntuser_alice.hiv")).heldSid, u"");
  // Only the last 31 characters of the path fit the base block.
  EXPECT_EQ(factsOf(hives.at("evidence/ntuser_localservice.hiv")).loadedFrom, u"rofiles\\LocalService\\NTUSER.DAT");
}

TEST(HiveFacts, DirtyRealUserHive) {
  const std::filesystem::path path = std::filesystem::path(KESTRUN_SHARED_HIVES) / "dirty" / "transactions_NTUSER.DAT";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << path << " is missing";
  std::vector<std::byte> bytes;
  for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it) {
    bytes.push_back(static_cast<std::byte>(*it));
  }
  const HiveFacts facts = factsOf(bytes);
  EXPECT_EQ(facts.role, HiveRole::Ntuser);
  EXPECT_TRUE(facts.dirty);
}

TEST(HiveFacts, SidsAndHiveStarts) {
  for (std::u16string_view sid : {u"S-1-5-18", u"S-1-5-21-1-2-3-1001", u"s-1-0"}) EXPECT_TRUE(looksLikeSid(sid));
  for (std::u16string_view no : {u"S-1-", u"S-1-5-", u"S-1--5", u"X-1-5", u"S-1-5a", u"S-1"}) EXPECT_FALSE(looksLikeSid(no));

  std::vector<std::byte> head = hivebuild::evidenceHives().front().bytes;
  head.resize(4096);
  EXPECT_TRUE(startsHive(head));
  EXPECT_TRUE(startsHive(Bytes(head).first(32)));
  EXPECT_FALSE(startsHive(Bytes(head).first(31)));  // no file type field
  for (std::uint32_t logType : {1u, 2u, 6u}) {
    std::vector<std::byte> log = head;
    hivebuild::putU32(log, 28, logType);
    EXPECT_FALSE(startsHive(log)) << logType;
  }
  head[3] = std::byte{'F'};
  EXPECT_FALSE(startsHive(head));
}

}  // namespace
