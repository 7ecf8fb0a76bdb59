#include "front/options.h"

#include <gtest/gtest.h>

#include "front/diagnostic.h"

namespace {

OptionSet parse(std::vector<std::u16string> args) {
  OptionSet options;
  Diagnostic error;
  EXPECT_TRUE(parseArguments(args, options, error));
  return options;
}

}  // namespace

TEST(Options, FlagsAndLettersInAnyCaseAndOrder) {
  const OptionSet o = parse({u"HKCU\\x", u"/S", u"/Bs", u"/W", u"/TSN", u"/tb", u"/E", u"/n"});
  EXPECT_EQ(o.keyName, u"HKCU\\x");
  EXPECT_TRUE(o.listing.includeSubkeys && o.listing.keyNamesOnly && o.listing.withDirectSubkeys &&
              o.listing.showAccessErrors);
  EXPECT_EQ(o.registryView, KEY_WOW64_32KEY);
  EXPECT_TRUE(o.listing.typeGiven);
  EXPECT_EQ(o.listing.typeFilter, typeStrings | typeNumbers | typeBinary);
  EXPECT_FALSE(o.overwritePrompt);
}

TEST(Options, SearchTargetsGroupsAndFlags) {
  {
    const OptionSet o = parse({u"/fk", u"x", u"/fnd", u"y", u"k"});
    EXPECT_EQ(o.listing.keyNameSearch.text, u"x");
    EXPECT_EQ(o.listing.keyNameSearch.group, 0);
    EXPECT_EQ(o.listing.valueNameSearch.text, u"y");
    EXPECT_EQ(o.listing.valueNameSearch.group, 1);
    EXPECT_EQ(o.listing.dataSearch.group, 1);
  }
  {
    // A plain "/f" replaces what an earlier option set, for every target.
    const OptionSet o = parse({u"/fkc", u"x", u"/f", u"y", u"k"});
    for (const SearchSpec* target : {&o.listing.keyNameSearch, &o.listing.valueNameSearch, &o.listing.dataSearch}) {
      EXPECT_EQ(target->text, u"y");
      EXPECT_FALSE(target->caseSensitive);
      EXPECT_EQ(target->group, 1);
    }
  }
  {
    const OptionSet o = parse({u"/fKsEC", u"/s", u"k"});
    EXPECT_EQ(o.listing.keyNameSearch.text, u"/s");  // a value may look like an option
    EXPECT_TRUE(o.listing.keyNameSearch.exact && o.listing.keyNameSearch.caseSensitive &&
                o.listing.keySearchIncludesSubkeys);
    EXPECT_FALSE(o.listing.includeSubkeys);
  }
  {
    // The last lettered option that names n or d decides "a".
    const OptionSet o = parse({u"/fNa", u"x", u"/fd", u"y", u"k"});
    EXPECT_FALSE(o.listing.allValuesOfKey);
    EXPECT_TRUE(parse({u"/fna", u"", u"k"}).listing.allValuesOfKey);
  }
}

TEST(Options, CombinationChecks) {
  OptionSet o;
  o.listing.keyNamesOnly = true;
  o.listing.omitExtraInfo = true;
  o.listing.sortValueNames = true;
  auto errors = checkOptionCombinations(o);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].prefix, u"/b /l");
  EXPECT_EQ(errors[1].prefix, u"/b /o");
  o = {};
  o.listing.keyNamesOnly = true;
  o.listing.includeSubkeys = true;
  EXPECT_TRUE(checkOptionCombinations(o).empty());
}
