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
  const OptionSet o = parse({u"HKCU\\x", u"/S", u"/Bs", u"/W", u"/TSN", u"/tb", u"/E", u"/n", u"/R", u"/r"});
  EXPECT_EQ(o.keyName, u"HKCU\\x");
  EXPECT_TRUE(o.includeSubkeys && o.keyNamesOnly && o.withDirectSubkeys && o.showAccessErrors);
  EXPECT_TRUE(o.readAsStored);  // given twice and without "/h": accepted
  EXPECT_EQ(o.registryView, KEY_WOW64_32KEY);
  EXPECT_TRUE(o.typeGiven);
  EXPECT_EQ(o.typeFilter, typeStrings | typeNumbers | typeBinary);
  EXPECT_FALSE(o.overwritePrompt);
}

TEST(Options, SearchTargetsGroupsAndFlags) {
  {
    const OptionSet o = parse({u"/fk", u"x", u"/fnd", u"y", u"k"});
    EXPECT_EQ(o.keyNameSearch.text, u"x");
    EXPECT_EQ(o.keyNameSearch.group, 0);
    EXPECT_EQ(o.valueNameSearch.text, u"y");
    EXPECT_EQ(o.valueNameSearch.group, 1);
    EXPECT_EQ(o.dataSearch.group, 1);
  }
  {
    // A plain "/f" replaces what an earlier option set, for every target.
    const OptionSet o = parse({u"/fkc", u"x", u"/f", u"y", u"k"});
    for (const SearchSpec* target : {&o.keyNameSearch, &o.valueNameSearch, &o.dataSearch}) {
      EXPECT_EQ(target->text, u"y");
      EXPECT_FALSE(target->caseSensitive);
      EXPECT_EQ(target->group, 1);
    }
  }
  {
    const OptionSet o = parse({u"/fKsEC", u"/s", u"k"});
    EXPECT_EQ(o.keyNameSearch.text, u"/s");  // a value may look like an option
    EXPECT_TRUE(o.keyNameSearch.exact && o.keyNameSearch.caseSensitive && o.keySearchIncludesSubkeys);
    EXPECT_FALSE(o.includeSubkeys);
  }
  {
    // The last lettered option that names n or d decides "a".
    const OptionSet o = parse({u"/fNa", u"x", u"/fd", u"y", u"k"});
    EXPECT_FALSE(o.allValuesOfKey);
    EXPECT_TRUE(parse({u"/fna", u"", u"k"}).allValuesOfKey);
  }
}

TEST(Options, CombinationChecks) {
  OptionSet o;
  o.keyNamesOnly = true;
  o.omitExtraInfo = true;
  o.sortValueNames = true;
  auto errors = checkOptionCombinations(o);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].prefix, u"/b /l");
  EXPECT_EQ(errors[1].prefix, u"/b /o");
  o = {};
  o.keyNamesOnly = true;
  o.includeSubkeys = true;
  EXPECT_TRUE(checkOptionCombinations(o).empty());
}
