// The comparison of a damaged hive with the hive before its damage, both ways and in every form:
// what one side could not read is never added, removed or changed, "/e" tells of it on that
// side alone, and the patch deletes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "listing/context.h"
#include "support/hive_builder.h"
#include "text/utf.h"

using namespace hivebuild;

namespace {

std::u16string number(std::size_t i) { return decodeUtf8(std::to_string(100 + i)).substr(1); }

// Forty keys with some values and a subkey each: several bins of the builder's 4 KiB.
BuiltHive soundHive(std::u16string_view changed = {}) {
  Key root = timedKey(u"", kDefaultTime);
  for (std::size_t i = 0; i < 40; ++i) {
    Key k = timedKey(u"K" + number(i), kDefaultTime + i,
                     {{u"Text", 1, sz(i == 5 && !changed.empty() ? std::u16string(changed) : u"text of key " + number(i))},
                      {u"Count", 4, dword(static_cast<std::uint32_t>(i))},
                      {u"Blob", 3, patternBytes(90 + i, 7)}});
    if (i == 11) k.className = u"Classy";
    k.subkeys.push_back(timedKey(u"Sub", kDefaultTime, {{u"v", 4, dword(1)}}));
    root.subkeys.push_back(std::move(k));
  }
  return buildHive(root);
}

std::string compareImages(const std::vector<std::byte>& baseImage, const std::vector<std::byte>& currentImage,
                          CompareForm form, bool errors) {
  ListingOptions options;
  options.rootName = u"HKEY_HIVE";
  options.includeSubkeys = true;
  options.showAccessErrors = errors;
  options.partsUnreadableText = u" - Parts of this key could not be read.";
  RegistrySource base;
  RegistrySource current;
  EXPECT_EQ(openHiveImage(base, baseImage), ERROR_SUCCESS);
  EXPECT_EQ(openHiveImage(current, currentImage), ERROR_SUCCESS);
  OutputWriter writer;
  writer.sink = SinkKind::Memory;
  writer.stdoutKind = writer.stderrKind = StreamKind::Captured;
  options.jsonLines = form == CompareForm::Json;
  options.regFile = form == CompareForm::RegFile;
  prepareWriter(writer, options);
  ListingContext listing{.options = options, .source = current, .writer = writer, .progress = {}};
  CompareContext context{.listing = listing, .baseline = base, .form = form, .baselinePath = u"/b.hiv"};
  compareTrees(context, {u"", u"HKEY_HIVE", true, u"", u"HKEY_HIVE", true});
  closeHive(base);
  closeHive(current);
  return toUtf8(writer.memory);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

struct Damage {
  const char* name;
  std::function<void(BuiltHive&)> apply;
};

const Damage kDamages[] = {
    {"a bin's header", [](BuiltHive& h) { putU32(h.bytes, kBinsStart + 4096, 0x21212121); }},
    {"a page zeroed",
     [](BuiltHive& h) { std::fill(h.bytes.begin() + kBinsStart + 8192, h.bytes.begin() + kBinsStart + 12288, std::byte{0}); }},
    {"a key record's signature", [](BuiltHive& h) { putU16(h.bytes, payloadAt(h.layout.keyCells.at(u"K17")), 0x2121); }},
    {"a value record's signature",
     [](BuiltHive& h) { putU16(h.bytes, payloadAt(h.layout.valueCells.at(u"K05|Count")), 0x2121); }},
    {"a data length",
     [](BuiltHive& h) { putU32(h.bytes, payloadAt(h.layout.valueCells.at(u"K09|Blob")) + 4, 0x800); }},
    // The list cannot be read at all: the key counts no values, which are unknown, not removed.
    {"a value list cell's size", [](BuiltHive& h) { putU32(h.bytes, kBinsStart + h.layout.valueLists.at(u"K21"), 16); }},
    {"a class cell's size", [](BuiltHive& h) { putU32(h.bytes, kBinsStart + h.layout.classCells.at(u"K11"), 16); }},
    {"the file cut short", [](BuiltHive& h) { h.bytes.resize(h.bytes.size() - 4096); }},
};

}  // namespace

// Without "/e" nothing is written; with it, only the damaged side's error lines.
TEST(CompareDamage, NothingUnreadIsAddedRemovedOrChangedInAnyForm) {
  const BuiltHive sound = soundHive();
  ASSERT_GT(sound.bytes.size(), kBinsStart + 5 * 4096);
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    BuiltHive hurt = sound;
    damage.apply(hurt);
    for (const bool damagedCurrent : {true, false}) {
      SCOPED_TRACE(damagedCurrent ? "damaged current" : "damaged baseline");
      const std::vector<std::byte>& base = damagedCurrent ? sound.bytes : hurt.bytes;
      const std::vector<std::byte>& current = damagedCurrent ? hurt.bytes : sound.bytes;
      const std::string mark = damagedCurrent ? "+" : "-";
      EXPECT_EQ(compareImages(base, current, CompareForm::Text, false), "");
      EXPECT_EQ(compareImages(base, current, CompareForm::Json, false), "");
      EXPECT_EQ(compareImages(base, current, CompareForm::RegFile, false), "Windows Registry Editor Version 5.00\n\n");
      for (const std::string& line : linesOf(compareImages(base, current, CompareForm::Text, true))) {
        if (!line.empty()) {
          EXPECT_EQ(line.substr(0, 8), mark + "Error: ") << line;
        }
      }
      const std::string side = damagedCurrent ? "\"side\":\"current\"}" : "\"side\":\"baseline\"}";
      for (const std::string& line : linesOf(compareImages(base, current, CompareForm::Json, true))) {
        EXPECT_NE(line.find("\"error\":"), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - side.size()), side) << line;
      }
      const std::vector<std::string> patch = linesOf(compareImages(base, current, CompareForm::RegFile, true));
      for (std::size_t i = 2; i < patch.size(); ++i) {
        if (!patch[i].empty()) {
          EXPECT_EQ(patch[i].substr(0, 10), "; " + mark + "Error: ") << patch[i];
        }
      }
    }
  }
}

// A key that changed where one side could not read all of it: its error line ends its lines, in
// its block, its record's error record after it, its comment in its patch block; what that side
// could not read (K05's value Count) is not removed.
TEST(CompareDamage, TheErrorLineEndsTheLinesOfAChangedKey) {
  const BuiltHive base = soundHive();
  BuiltHive current = soundHive(u"new");
  putU16(current.bytes, payloadAt(current.layout.valueCells.at(u"K05|Count")), 0x2121);
  EXPECT_EQ(compareImages(base.bytes, current.bytes, CompareForm::Text, true),
            " [HKEY_HIVE\\K05]\n-(REG_SZ) Text = text of key 05\n+(REG_SZ) Text = new\n"
            "+Error: HKEY_HIVE\\K05 - Parts of this key could not be read.\n");
  EXPECT_EQ(compareImages(base.bytes, current.bytes, CompareForm::Json, true),
            "{\"path\":\"HKEY_HIVE\\\\K05\",\"change\":\"changed\",\"modified\":\"2024-02-29T23:00:00.0000005Z\","
            "\"baseline\":\"/b.hiv\",\"values\":[{\"name\":\"Text\",\"type\":\"REG_SZ\",\"data\":\"new\","
            "\"change\":\"changed\",\"before\":{\"type\":\"REG_SZ\",\"data\":\"text of key 05\"}}]}\n"
            "{\"path\":\"HKEY_HIVE\\\\K05\",\"error\":\"parts could not be read\",\"side\":\"current\"}\n");
  EXPECT_EQ(compareImages(base.bytes, current.bytes, CompareForm::RegFile, true),
            "Windows Registry Editor Version 5.00\n\n[HKEY_HIVE\\K05]\n\"Text\"=\"new\"\n"
            "; +Error: HKEY_HIVE\\K05 - Parts of this key could not be read.\n\n");
  // The other way round: the baseline's line, and the value it could not read is not added.
  EXPECT_EQ(compareImages(current.bytes, base.bytes, CompareForm::Text, true),
            " [HKEY_HIVE\\K05]\n-(REG_SZ) Text = new\n+(REG_SZ) Text = text of key 05\n"
            "-Error: HKEY_HIVE\\K05 - Parts of this key could not be read.\n");
}

// Names held twice pair first with first: where one side could not read one of them, the other
// is not paired with the wrong one and shown renamed, its values removed.
TEST(CompareDamage, ANameHeldTwiceWithOneUnreadIsNotPairedWithTheOther) {
  Key twins = timedKey(u"Twins", kDefaultTime);
  twins.subkeys.push_back(timedKey(u"Twin", kDefaultTime, {{u"A", 4, dword(1)}}));
  twins.subkeys.push_back(timedKey(u"TWIN", kDefaultTime, {{u"B", 4, dword(2)}}));
  Key root = timedKey(u"", kDefaultTime);
  root.subkeys.push_back(std::move(twins));
  const BuiltHive sound = buildHive(root);
  for (const char16_t* broken : {u"Twins\\Twin", u"Twins\\TWIN"}) {
    BuiltHive hurt = sound;
    putU16(hurt.bytes, payloadAt(hurt.layout.keyCells.at(broken)), 0x2121);
    for (const bool damagedCurrent : {true, false}) {
      SCOPED_TRACE(damagedCurrent ? "damaged current" : "damaged baseline");
      const std::vector<std::byte>& base = damagedCurrent ? sound.bytes : hurt.bytes;
      const std::vector<std::byte>& current = damagedCurrent ? hurt.bytes : sound.bytes;
      EXPECT_EQ(compareImages(base, current, CompareForm::Text, false), "");
      EXPECT_EQ(compareImages(base, current, CompareForm::Json, false), "");
      EXPECT_EQ(compareImages(base, current, CompareForm::RegFile, false), "Windows Registry Editor Version 5.00\n\n");
    }
  }
}
