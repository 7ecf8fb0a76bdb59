// The line "/e" writes for a key whose subkeys or values could not all be read, in every form:
// after its values (or its name), a comment in a ".reg" file, a field of its "/j" record; never
// for a key the filters leave out.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "support/hive_builder.h"
#include "support/hive_records.h"
#include "support/listing_fixture.h"

using namespace hivebuild;

namespace {

// The texts one after another (appended: GCC 12 warns falsely of an overlap in a chain of +).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace

// The value in the middle of K's list is made unreadable, so K still yields b and a while one of
// its parts is lost. L stays whole and shows what follows the error line when the walk goes on to
// the next key.
TEST(PartsUnreadable, EachFormTellsOfTheKeyWhereItsLinesEnd) {
  const Key root{.lastWriteTime = kDefaultTime,
                 .subkeys = {Key{.name = u"K",
                                 .values = {{.name = u"b", .type = REG_DWORD, .data = dword(2)},
                                            {.name = u"lost", .data = sz(u"gone")},
                                            {.name = u"a", .type = REG_DWORD, .data = dword(1)}}},
                             Key{.name = u"L", .values = {{.name = u"z", .type = REG_DWORD, .data = dword(3)}}}}};
  BuiltHive built = buildHive(root);
  // Writes a key node's signature over the value's own, so the cell that K's list names no longer
  // holds a value record. The list itself keeps its three entries, and the two readable ones are
  // still shown in stored order, b before a.
  putAscii(built.bytes, payloadAt(built.layout.valueCells.at(u"K|lost")), "nk");
  // The tail after the key path must match the partsUnreadableText set in the loop below. It ends
  // in a single line feed; an empty line after it belongs to the form being tested.
  const std::string line = "Error: HKEY_HIVE\\K - Parts of this key could not be read.\n";
  struct Case {
    const char* what;
    // Runs after the loop has set its defaults, so a case can take one back, as "without /e" does.
    std::function<void(ListingOptions&)> set;
    std::u16string start;
    std::string expected;
  };
  // Only the "/o" case lists a before b. The "/j" record carries "incomplete":true with and
  // without "/e", whereas the error line is gone once showAccessErrors is off.
  const Case cases[] = {
      {"blocks", [](ListingOptions& o) { o.includeSubkeys = true; }, u"",
       cat({"[HKEY_HIVE]\n<Modified> 2024/02/29 23:00:00\n\n[HKEY_HIVE\\K]\n<Modified> 2024/02/29 23:00:00\n"
            "(REG_DWORD) b = 2 (0x00000002)\n(REG_DWORD) a = 1 (0x00000001)\n",
            line, "\n[HKEY_HIVE\\L]\n<Modified> 2024/02/29 23:00:00\n(REG_DWORD) z = 3 (0x00000003)\n"})},
      {"without /e", [](ListingOptions& o) { o.showAccessErrors = false; }, u"K",
       "[HKEY_HIVE\\K]\n<Modified> 2024/02/29 23:00:00\n(REG_DWORD) b = 2 (0x00000002)\n"
       "(REG_DWORD) a = 1 (0x00000001)\n"},
      {"/l /o", [](ListingOptions& o) { o.omitExtraInfo = o.sortValueNames = true; }, u"K",
       cat({"[HKEY_HIVE\\K]\na = 1 (0x00000001)\nb = 2 (0x00000002)\n", line})},
      {"/b /s", [](ListingOptions& o) { o.keyNamesOnly = o.includeSubkeys = true; }, u"",
       cat({"HKEY_HIVE\nHKEY_HIVE\\K\n", line, "HKEY_HIVE\\L\n"})},
      {"/bs", [](ListingOptions& o) { o.keyNamesOnly = o.withDirectSubkeys = true; }, u"K", cat({"HKEY_HIVE\\K\n", line})},
      {"/x", [](ListingOptions& o) { o.regFile = true; }, u"K",
       cat({"Windows Registry Editor Version 5.00\n\n[HKEY_HIVE\\K]\n\"b\"=dword:00000002\n\"a\"=dword:00000001\n; ", line,
            "\n"})},
      {"/j", [](ListingOptions& o) { o.jsonLines = true; }, u"K",
       R"({"path":"HKEY_HIVE\\K","modified":"2024-02-29T23:00:00.0000000Z","incomplete":true,"values":[)"
       R"({"name":"b","type":"REG_DWORD","data":2},{"name":"a","type":"REG_DWORD","data":1}]})" "\n"},
      {"/j without /e", [](ListingOptions& o) { o.jsonLines = true; o.showAccessErrors = false; }, u"K",
       R"({"path":"HKEY_HIVE\\K","modified":"2024-02-29T23:00:00.0000000Z","incomplete":true,"values":[)"
       R"({"name":"b","type":"REG_DWORD","data":2},{"name":"a","type":"REG_DWORD","data":1}]})" "\n"},
      {"a key the search leaves out", [](ListingOptions& o) {
         o.includeSubkeys = true;
         // Only L has a value name containing z. K's readable names are b and a, so K is left out
         // and its error line with it, although "/e" is on.
         o.inValueNames = true;
         o.valueNameSearch.text.assign(1, u'z');  // not = u"z": GCC 12 warns falsely there
       }, u"", "[HKEY_HIVE\\L]\n<Modified> 2024/02/29 23:00:00\n(REG_DWORD) z = 3 (0x00000003)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new listing for each case keeps the options of one from reaching the next.
    Listing l(built.bytes);
    l.options.showAccessErrors = true;
    // Begins with its own separator because it directly follows the key path.
    l.options.partsUnreadableText = u" - Parts of this key could not be read.";
    c.set(l.options);
    EXPECT_EQ(l.list(c.start), c.expected);
  }
}
