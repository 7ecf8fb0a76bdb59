/*
 * Checks the argument loop and the option-combination check together. Command lines go through
 * parseArguments into an OptionSet, whose fields are compared directly, condensed into one text
 * line, or passed on to checkOptionCombinations. The two stages stay separate: the loop accepts
 * options that conflict with each other, and only the second call reports them. Most tests are
 * tables that start each row from a fresh OptionSet, since a repeated option can be an error. Rows
 * that need an existing path use ".", so no files are created.
 */
#include "front/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front/diagnostic.h"

namespace {

// Parses arguments that must be accepted. The expectation is non-fatal, so after a rejection the
// caller still gets whatever was filled in before the error, and its own checks run on that.
OptionSet parse(std::vector<std::u16string> args) {
  OptionSet options;
  Diagnostic error;
  EXPECT_TRUE(parseArguments(args, options, error));
  return options;
}

}  // namespace

TEST(Options, FlagsAndLettersInAnyCaseAndOrder) {
  // The key name comes first and the options follow, in mixed case. "/S" and "/Bs" would conflict
  // in checkOptionCombinations, but the loop alone takes both, so one command line can cover all
  // these flags.
  const OptionSet o = parse({u"HKCU\\x", u"/S", u"/Bs", u"/W", u"/TSN", u"/tb", u"/E", u"/n", u"/U", u"/u", u"/R", u"/r"});
  EXPECT_EQ(o.keyName, u"HKCU\\x");
  // "/Bs" sets both keyNamesOnly and withDirectSubkeys; no plain "/b" is given here.
  EXPECT_TRUE(o.listing.includeSubkeys && o.listing.keyNamesOnly && o.listing.withDirectSubkeys &&
              o.listing.showAccessErrors);
  EXPECT_TRUE(o.readAsStored);  // given twice and without "/h": accepted
  EXPECT_TRUE(o.view32);
  EXPECT_TRUE(o.listing.typeGiven);
  // "/TSN" and "/tb" add up: a later type option extends the filter instead of replacing it.
  EXPECT_EQ(o.listing.typeFilter, typeStrings | typeNumbers | typeBinary);
  EXPECT_FALSE(o.overwritePrompt);
  EXPECT_TRUE(o.listing.includeDeleted);
}

// The search state in one line: each target named ("k", "n", "d") with its text, "c" and "e"
// when set, and its group; then "ks" (subkeys in the key search), "s" (/s) and "a".
std::string searchState(const ListingOptions& o) {
  std::string out;
  const auto target = [&](bool named, char letter, const SearchSpec& search) {
    // A target that is not named prints nothing, so text left in its SearchSpec cannot affect the
    // comparison.
    if (!named) return;
    out += std::string(out.empty() ? "" : " ") + letter + "=";
    // Narrowing each unit is lossless only for ASCII, so search texts in the table must stay
    // ASCII.
    for (const char16_t c : search.text) out += static_cast<char>(c);
    // The flags follow the text with no separator: text "/s" with both flags in group 0 gives
    // "/sce#0".
    out += std::string(search.caseSensitive ? "c" : "") + (search.exact ? "e" : "") + "#" + std::to_string(search.group);
  };
  target(o.inKeyNames, 'k', o.keyNameSearch);
  target(o.inValueNames, 'n', o.valueNameSearch);
  target(o.inData, 'd', o.dataSearch);
  if (o.keySearchIncludesSubkeys) out += " ks";
  if (o.includeSubkeys) out += " s";
  if (o.allValuesOfKey) out += " a";
  return out;
}

// Covers how search options build up, replace each other and share a group number.
TEST(Options, SearchTargetsGroupsAndFlags) {
  struct Case {
    const char* what;
    std::vector<std::u16string> args;
    std::string state;
  };
  // Groups count the search options from 0, even when an earlier one no longer applies: after
  // "/fkc x", "/f y" still gets #1. In "/fKsEC /s" the "/s" is consumed as search text, so no " s"
  // appears. "/fd" after "/fNa" keeps the name target but drops "a".
  const Case cases[] = {
      {"each option is a group", {u"/fk", u"x", u"/fnd", u"y", u"k"}, "k=x#0 n=y#1 d=y#1"},
      {"a plain /f replaces what an earlier option set, for every target",
       {u"/fkc", u"x", u"/f", u"y", u"k"}, "k=y#1 n=y#1 d=y#1"},
      {"letters in any case; a value may look like an option",
       {u"/fKsEC", u"/s", u"k"}, "k=/sce#0 ks"},
      {"the last lettered option that names n or d decides a",
       {u"/fNa", u"x", u"/fd", u"y", u"k"}, "n=x#0 d=y#1"},
      {"a with n, and an empty value", {u"/fna", u"", u"k"}, "n=#0 a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(searchState(parse(c.args).listing), c.state);
  }
}

// Sets the fields directly, so the combination check is tested without the argument loop.
TEST(Options, CombinationChecks) {
  OptionSet o;
  o.listing.keyNamesOnly = true;
  o.listing.omitExtraInfo = true;
  o.listing.sortValueNames = true;
  auto errors = checkOptionCombinations(o);
  // Fatal, because the next lines index both elements.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].prefix, u"/b /l");
  EXPECT_EQ(errors[1].prefix, u"/b /o");
  // Clears the earlier flags; otherwise the conflicts found above would be reported again.
  o = {};
  o.listing.keyNamesOnly = true;
  // Listing key names only may go with subkeys as long as withDirectSubkeys is off; "/bs" with
  // "/s" is a conflict.
  o.listing.includeSubkeys = true;
  EXPECT_TRUE(checkOptionCombinations(o).empty());
}

// Each form's conflicts come after those of the options it shares with the listing, every one
// reported, in a fixed order.
TEST(Options, ConflictsComeAfterTheOthers) {
  struct Case {
    std::vector<std::u16string> args;
    std::u16string prefixes;  // every conflict reported, joined by "|"
  };
  // Conflicts found at an earlier stage hide the later ones: "/j /b /l /o" gives "/b /l" and "/b
  // /o" but nothing for "/j". Within the "/x" and "/c" stages the rows expect a single message:
  // "/x /u /l" gives "/x /l" alone. "/b" together with "/bs" is reported as "/bs". The "/r" rows
  // compare the files meant, not their spelling: "." and "./" are the same, ".." is not.
  const Case cases[] = {
      // "/j"
      {{u"/J", u"k"}, u""},
      {{u"/j", u"/s", u"/o", u"/e", u"/u", u"k"}, u""},
      {{u"/j", u"/l", u"k"}, u"/j /l"},
      {{u"/b", u"/j", u"k"}, u"/j /b"},
      {{u"/j", u"/bs", u"k"}, u"/j /bs"},
      {{u"/j", u"/b", u"/bs", u"k"}, u"/j /bs"},
      {{u"/j", u"/bs", u"/s", u"k"}, u"/bs /s"},
      {{u"/j", u"/b", u"/o", u"k"}, u"/b /o"},
      {{u"/j", u"/b", u"/l", u"/o", u"k"}, u"/b /l|/b /o"},
      // "/x"
      {{u"/X", u"/s", u"/o", u"/e", u"/d", u"2024/01/01", u"/ts", u"/f", u"v", u"/w", u"k"}, u""},
      {{u"/x", u"/l", u"k"}, u"/x /l"},
      {{u"/b", u"/x", u"k"}, u"/x /b"},
      {{u"/x", u"/bs", u"k"}, u"/x /bs"},
      {{u"/x", u"/j", u"k"}, u"/x /j"},
      {{u"/u", u"/x", u"k"}, u"/x /u"},
      {{u"/x", u"/u", u"/l", u"k"}, u"/x /l"},
      {{u"/x", u"/j", u"/l", u"k"}, u"/j /l"},
      {{u"/x", u"/j", u"/b", u"k"}, u"/j /b"},
      {{u"/x", u"/bs", u"/s", u"k"}, u"/bs /s"},
      {{u"/x", u"/b", u"/l", u"/o", u"k"}, u"/b /l|/b /o"},
      // "/c"
      {{u"/c", u".", u"/s", u"/o", u"/e", u"/d", u"2024/01/01", u"/ts", u"/f", u"v", u"/j", u"/w", u"/r", u"k"}, u""},
      {{u"/c", u".", u"/l", u"k"}, u"/c /l"},
      {{u"/b", u"/c", u".", u"k"}, u"/c /b"},
      {{u"/c", u".", u"/bs", u"k"}, u"/c /bs"},
      {{u"/c", u".", u"/u", u"k"}, u"/c /u"},
      {{u"/c", u".", u"/u", u"/l", u"k"}, u"/c /l"},
      {{u"/c", u".", u"/j", u"/l", u"k"}, u"/j /l"},
      {{u"/c", u".", u"/x", u"/u", u"k"}, u"/x /u"},
      // "/r" conflicts only where the baseline is the "/h" file itself, however it is written.
      {{u"/h", u".", u"/c", u"./", u"/r", u"k"}, u"/c /r"},
      {{u"/h", u".", u"/c", u"..", u"/r", u"k"}, u""},
  };
  for (const Case& c : cases) {
    std::string args;  // ASCII
    for (const std::u16string& arg : c.args) {
      for (const char16_t unit : arg) args += static_cast<char>(unit);
      args += ' ';
    }
    SCOPED_TRACE(args);
    const OptionSet o = parse(c.args);
    std::u16string prefixes;
    for (const Diagnostic& error : checkOptionCombinations(o)) {
      EXPECT_EQ(error.id, MessageId::ParametersConflict);
      // Joining keeps order and number, so a missing, extra or swapped conflict fails the single
      // comparison below.
      prefixes += (prefixes.empty() ? u"" : u"|") + error.prefix;
    }
    EXPECT_EQ(prefixes, c.prefixes);
  }
}

TEST(Options, RootShownAsAndItsErrors) {
  struct Case {
    std::vector<std::u16string> args;
    std::u16string shown;  // on success
    // Usage doubles as the mark for success, so no row can expect it as an error.
    MessageId id = MessageId::Usage;  // Usage: accepted
    std::u16string prefix;
  };
  const std::u16string h = u"/h";
  const std::u16string hive = u".";  // exists
  // The root key is expanded to its long form while the rest keeps its typed case, and one
  // trailing backslash is dropped. "/m" may come before "/h", so the need for "/h" can only be
  // judged after the loop has seen everything. A bad root name is reported ahead of a missing
  // "/h": "HKXX" without "/h" gives InvalidRootKey, "HKLM" gives ParameterInvalid.
  const Case cases[] = {
      {{h, hive, u"/m", u"hklm\\SOFTWARE\\Sub", u"k"}, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Sub", MessageId::Usage, u""},
      {{u"/M", u"HKEY_current_USER", h, hive, u"k"}, u"HKEY_CURRENT_USER", MessageId::Usage, u""},
      {{h, hive, u"/m", u"HKU\\", u"k"}, u"HKEY_USERS", MessageId::Usage, u""},
      {{h, hive, u"/m", u"HKLM\\Soft\\", u"k"}, u"HKEY_LOCAL_MACHINE\\Soft", MessageId::Usage, u""},
      {{h, hive, u"/m", u"hkcc\\x y", u"k"}, u"HKEY_CURRENT_CONFIG\\x y", MessageId::Usage, u""},
      {{h, hive, u"/m"}, u"", MessageId::KeyNameNotSpecified, u""},
      {{h, hive, u"/m", u"HKUS"}, u"", MessageId::InvalidRootKey, u"HKUS"},
      // A second "/m" is reported first, whatever follows it (as for "/h" and "/d").
      {{h, hive, u"/m", u"HKLM", u"/m", u"HKXX"}, u"", MessageId::ParameterAlreadySpecified, u"/m"},
      {{h, hive, u"/m", u"HKLM", u"/m", u"HKCU"}, u"", MessageId::ParameterAlreadySpecified, u"/m"},
      {{h, hive, u"/m", u"HKLM", u"/m"}, u"", MessageId::ParameterAlreadySpecified, u"/m"},
      {{u"/m", u"HKLM", u"k"}, u"", MessageId::ParameterInvalid, u"/m"},
      {{u"/m", u"HKXX", u"k"}, u"", MessageId::InvalidRootKey, u"HKXX"},
      // An empty component anywhere, as typed; one trailing backslash is not one.
      {{h, hive, u"/m", u"HKLM\\a\\\\b", u"k"}, u"", MessageId::InvalidRootKey, u"HKLM\\a\\\\b"},
      {{h, hive, u"/m", u"HKLM\\\\a", u"k"}, u"", MessageId::InvalidRootKey, u"HKLM\\\\a"},
      {{h, hive, u"/m", u"hklm\\a\\\\", u"k"}, u"", MessageId::InvalidRootKey, u"hklm\\a\\\\"},
      {{h, hive, u"/m", u"HKCU\\\\", u"k"}, u"", MessageId::InvalidRootKey, u"HKCU\\\\"},
  };
  for (const Case& c : cases) {
    // Only the last argument labels a failure, so rows ending in "k" share one label.
    SCOPED_TRACE(std::string(c.args.back().begin(), c.args.back().end()));
    OptionSet o;
    Diagnostic error;
    const bool accepted = parseArguments(c.args, o, error);
    // Fatal, so a mismatch ends the whole test and later rows do not run.
    ASSERT_EQ(accepted, c.id == MessageId::Usage);
    if (accepted) {
      EXPECT_EQ(o.rootShownAs, c.shown);
    } else {
      EXPECT_EQ(error.id, c.id);
      EXPECT_EQ(error.prefix, c.prefix);
    }
  }
}

TEST(Options, BaselineHiveFileAndItsErrors) {
  struct Case {
    std::vector<std::u16string> args;
    MessageId id = MessageId::Usage;  // Usage: accepted
    std::u16string prefix;
  };
  const std::u16string here = u".";  // exists
  // Errors surface in argument order. A repeated "/c" is rejected before its value is looked at,
  // so it needs none, and the prefix is "/c" even when "/C" was typed. A missing first file is
  // reported before the repeat is reached.
  const Case cases[] = {
      {{u"/C", here, u"k"}, MessageId::Usage, u""},
      {{u"/c"}, MessageId::HiveFileNotSpecified, u""},
      {{u"/c", here, u"/C", here}, MessageId::ParameterAlreadySpecified, u"/c"},
      {{u"/c", here, u"/c"}, MessageId::ParameterAlreadySpecified, u"/c"},
      {{u"/c", u"nothere.hiv", u"/c"}, MessageId::FileNotFound, u"nothere.hiv"},
  };
  for (const Case& c : cases) {
    OptionSet o;
    Diagnostic error;
    const bool accepted = parseArguments(c.args, o, error);
    ASSERT_EQ(accepted, c.id == MessageId::Usage) << c.args.size();
    if (accepted) {
      EXPECT_TRUE(o.compareGiven);
      // The path is kept as typed, "." here, not turned into a full path.
      EXPECT_EQ(o.compareFile, here);
    } else {
      EXPECT_EQ(error.id, c.id);
      EXPECT_EQ(error.prefix, c.prefix);
    }
  }
}

