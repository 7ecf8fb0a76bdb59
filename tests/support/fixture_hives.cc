// The small hives of the end-to-end listings. Each key has its own last-write time, so a listing
// that shows one key's time for another fails; the tree is described in tests/fixtures/README.md.
#include "support/fixture_hives.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "support/evidence_hives.h"
#include "support/hive_builder.h"
#include "support/hive_damage.h"
#include "support/hive_deletion.h"
#include "support/hive_records.h"
#include "support/sample_hive.h"

namespace hivebuild {
namespace {

using namespace std::literals;

constexpr std::uint64_t kTicksPerSecond = 10'000'000;

// A UTC calendar time as a file time (days from civil, proleptic Gregorian, from 1601-01-01).
constexpr std::uint64_t fileTime(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                 unsigned second) {
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = y / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = static_cast<long long>(era) * 146097 + doe - 719468 + 134774;  // 1970 -> 1601
  return (static_cast<std::uint64_t>(days) * 86400 + hour * 3600ull + minute * 60ull + second) * kTicksPerSecond;
}
static_assert(fileTime(2024, 2, 29, 23, 0, 0) == kDefaultTime);

Key key(std::u16string name, std::uint64_t lastWriteTime, std::vector<Value> values = {},
        std::vector<Key> subkeys = {}) {
  Key k;
  k.name = std::move(name);
  k.lastWriteTime = lastWriteTime;
  k.values = std::move(values);
  k.subkeys = std::move(subkeys);
  return k;
}

// The builder records every key and value it writes, so the name is always there.
std::uint32_t cellOf(const std::map<std::u16string, std::uint32_t>& cells, const std::u16string& name) {
  const auto found = cells.find(name);
  return found == cells.end() ? 0 : found->second;
}

Value value(std::u16string name, std::uint32_t type, std::vector<std::byte> data) {
  return Value{std::move(name), type, std::move(data), false};
}

constexpr std::uint64_t noonPlus(unsigned minutes) { return fileTime(2024, 3, 1, 12, minutes, 0); }

// The instant the date cases name: "/d 2024/02/01 08:30" in UTC.
constexpr std::uint64_t kDateCut = fileTime(2024, 2, 1, 8, 30, 0);

Key filterTree() {
  Key alpha = key(u"Alpha", noonPlus(1),
                  {
                      value(u"", 1, sz(u"alpha default")),
                      value(u"Count", 4, dword(1234567)),
                      value(u"Name", 1, sz(u"Widget")),
                      value(u"Blob", 3, bytesOf({0x41, 0x42})),
                      value(u"List", 7, multiSz({u"one", u"two"})),
                      value(u"Tabbed", 1, sz(u"left\tright")),
                      value(u"Path", 2, sz(u"%SystemRoot%\\x")),
                      value(u"Big", 11, qword(1234567890123ull)),
                      value(u"Marker", 0, bytesOf({0x01, 0x02, 0x0A})),
                      value(u"Swapped", 5, dwordBigEndian(0x12345678u)),
                      value(u"Target", 6, utf16(u"\\Registry\\Machine\\Software")),
                      value(u"Odd", 12, bytesOf({0x00, 0xFF, 0x7F, 0x20, 0x41})),
                  },
                  {
                      key(u"Sub", noonPlus(2), {value(u"Path", 1, sz(u"C:\\Sub"))}, {key(u"Inner", noonPlus(3))}),
                      key(u"SubKey", noonPlus(4),
                          {value(u"WidgetCount", 4, dword(3)), value(u"Note", 1, sz(u"spare"))}),
                  });
  alpha.className = u"AlphaClass";

  // Dated is older than the cut; below it one key is exactly at the cut, one a tick before it,
  // and below that one a newer key again.
  Key later = key(u"Later", fileTime(2024, 2, 15, 10, 0, 0));
  later.className = u"LaterClass";
  Key dated = key(u"Dated", fileTime(2024, 1, 1, 0, 0, 0), {value(u"Old", 1, sz(u"old"))},
                  {
                      key(u"AtDate", kDateCut, {value(u"Hit", 4, dword(1))}),
                      key(u"JustBefore", kDateCut - 1, {value(u"Stale", 1, sz(u"stale"))}, {std::move(later)}),
                  });

  // Names whose order differs between folding A-Z only and folding to upper case, a prefix, and
  // an empty default value.
  Key order = key(u"Order", noonPlus(7),
                  {
                      value(u"b", 4, dword(2)),
                      value(u"Abc", 1, sz(u"abc")),
                      value(u"_z", 1, sz(u"z")),
                      value(u"[x", 1, sz(u"x")),
                      value(u"", 1, sz(u"")),
                      value(u"ab", 1, sz(u"ab")),
                      value(u"Zeta", 1, sz(u"zeta")),
                      value(u"é", 1, sz(u"e acute")),
                  });

  return key(u"", noonPlus(0), {},
             {
                 std::move(alpha),
                 std::move(dated),
                 key(u"MiXeD", noonPlus(5), {value(u"Mode", 1, sz(u"mixed"))}, {key(u"Ärger", noonPlus(6))}),
                 std::move(order),
                 key(u"Widgets", noonPlus(8), {value(u"Color", 1, sz(u"red")), value(u"SubColor", 1, sz(u"blue"))}),
             });
}

// Vendor\Broken's list leads back to Vendor between two good subkeys, so that one subkey cannot
// be opened; Vendor\Before holds a value whose data lies outside the file.
std::vector<std::byte> damagedHive() {
  const std::uint64_t t = fileTime(2024, 3, 2, 9, 0, 0);
  Key vendor = key(u"Vendor", t, {value(u"Name", 1, sz(u"Vendor"))},
                   {
                       key(u"After", t + 3 * kTicksPerSecond, {value(u"D", 4, dword(4))}),
                       key(u"Before", t + 1 * kTicksPerSecond,
                           {value(u"A", 4, dword(1)), value(u"Lost", 3, bytesOf({1, 2, 3, 4, 5, 6, 7, 8})),
                            value(u"B", 4, dword(2))}),
                       key(u"Broken", t + 2 * kTicksPerSecond, {value(u"C", 4, dword(3))},
                           {key(u"Ahead", t + 4 * kTicksPerSecond), key(u"Loop", t + 5 * kTicksPerSecond),
                            key(u"Zed", t + 6 * kTicksPerSecond, {value(u"Z", 1, sz(u"last"))})}),
                   });
  BuiltHive built = buildHive(key(u"", t, {}, {std::move(vendor)}));
  const Layout& layout = built.layout;
  // Loop is the second entry of Broken's lh list (8 bytes each, after the 4-byte header).
  putU32(built.bytes, payloadAt(cellOf(layout.subkeyLists, u"Vendor\\Broken")) + 4 + 8,
         cellOf(layout.keyCells, u"Vendor"));
  // The data offset of an 8-byte value (so not resident) far past the end of the file.
  putU32(built.bytes, payloadAt(cellOf(layout.valueCells, u"Vendor\\Before|Lost")) + 8, 0x7FFFFFF8u);
  return std::move(built.bytes);
}

// A hive whose file goes on past its bins with records of an older, larger state, as when the file
// is not shrunk with its hive: "/u" finds them there, and nothing else reads that far.
std::vector<std::byte> tailHive() {
  const std::uint64_t t = fileTime(2024, 3, 4, 9, 0, 0);
  BuiltHive built = buildHive(key(u"", t, {}, {key(u"Kept", t + kTicksPerSecond, {value(u"Name", 1, sz(u"kept"))})}));
  std::vector<std::byte>& bytes = built.bytes;
  const std::uint32_t data = appendTailCell(bytes, sz(u"in the tail"));
  const std::uint32_t was = appendTailCell(bytes, valueKey(u"Was", 1, 24, data));
  const std::uint32_t list = appendTailCell(bytes, u32List({was}));
  appendTailCell(bytes, keyNode({.name = u"Shrunk",
                                 .parent = built.layout.keyCells.at(u""),
                                 .valueCount = 1,
                                 .valueList = list,
                                 .time = t + 2 * kTicksPerSecond}));
  appendTailCell(bytes, valueKey(u"Loose", 4, 0x80000004u, 3));
  return std::move(built.bytes);
}

// Keys and values deleted the way Windows deletes them, one of each case "/u" tells apart; the
// README lists what each leaves behind.
std::vector<std::byte> deletedHive() {
  const std::uint64_t t = fileTime(2024, 3, 3, 10, 0, 0);
  const auto second = [t](std::uint64_t n) { return t + n * kTicksPerSecond; };
  const std::vector<std::byte> eight = bytesOf({0x44, 0x45, 0x4C, 0x20, 0x31, 0x32, 0x33, 0x00});
  Key root = key(u"", t, {},
                 {
                     key(u"Kept", second(1), {value(u"Name", 1, sz(u"kept")), value(u"Count", 4, dword(7)),
                                              value(u"Old", 3, eight)}),
                     key(u"Lost", second(2), {value(u"Where", 1, sz(u"here"))},
                         {key(u"Inner", second(3), {value(u"Deep", 4, dword(9))}, {key(u"Leaf", second(4))})}),
                     key(u"Orphan", second(5), {value(u"Gone", 1, sz(u"with the key"))},
                         {key(u"Child", second(6), {value(u"Note", 1, sz(u"child"))}, {key(u"Grandchild", second(7))})}),
                     key(u"Roomy", second(8), {value(u"R1", 4, dword(1)), value(u"R2", 4, dword(2))}),
                     key(u"Spare", second(9), {value(u"First", 1, sz(u"first")), value(u"Second", 1, sz(u"second")),
                                               value(u"Third", 3, eight)}),
                 });
  BuiltHive built = buildHive(root);
  std::vector<std::byte>& bytes = built.bytes;
  const Layout layout = built.layout;
  // The value last in its list: the list's unused tail still names it.
  deleteValue(built, u"Kept", u"Old");
  // A tree: listed below its live parent.
  deleteKey(built, u"Lost");
  // A tree whose top key node was handed out again: its chain of parents breaks there, and the
  // top key's value is named by nothing.
  const std::uint32_t orphan = cellOf(layout.keyCells, u"Orphan");
  const std::uint32_t orphanSize = cellSizeAt(bytes, orphan);
  deleteKey(built, u"Orphan");
  reuseCell(bytes, orphan, orphanSize, std::byte{0});
  // A value whose cell was then handed out whole to its neighbour: found in that cell's tail.
  deleteValue(built, u"Roomy", u"R2");
  growOverNextCell(bytes, cellOf(layout.valueCells, u"Roomy|R1"));
  // The first value (named by nothing once the list shifts) and the last one, whose data cell
  // was handed out again.
  deleteValue(built, u"Spare", u"First");
  const std::uint32_t data = cellOf(layout.dataCells, u"Spare|Third");
  const std::uint32_t dataSize = cellSizeAt(bytes, data);
  deleteValue(built, u"Spare", u"Third");
  reuseCell(bytes, data, dataSize, std::byte{0x5A});
  return std::move(built.bytes);
}

// Key names in every stored shape, and values in the shapes of real hives: one key per case,
// each a second after the root, so a listing that mixes two up fails.
std::vector<std::byte> namesHive() {
  const std::uint64_t t = fileTime(2024, 3, 3, 10, 0, 0);
  unsigned n = 0;
  const auto next = [&] { return t + ++n * kTicksPerSecond; };
  // Big data: more than one segment, in pieces of ten characters numbered 0 to 9 in turn, so that
  // a misplaced or repeated segment shows.
  std::u16string big;
  for (unsigned i = 0; big.size() < 8200; ++i) big += u"line " + std::u16string(1, char16_t(u'0' + i % 10)) + u"...;";
  const std::u16string text = u"test \u0442\u0435\u0441\u0442";
  std::vector<std::byte> unterminated = utf16(text);
  std::vector<std::byte> odd = sz(u"odd");
  odd.pop_back();  // an odd byte count: the last unit is half there
  Key values = key(u"Values", next(),
                   {
                       value(u"", 1, sz(text)),
                       value(u"Binary text", 3, bytesOf({'t', 'e', 's', 't'})),
                       value(u"Expand", 2, sz(text)),
                       value(u"Trailing space", 1, sz(text + u" ")),
                       value(u"Unterminated", 1, unterminated),
                       value(u"Odd size", 1, odd),
                       value(u"Empty multi", 7, bytesOf({0, 0})),
                       value(u"Multi", 7, multiSz({u"\u043F\u0440\u0438", u"\u043A\u0430\u043A?"})),
                       value(u"Big", 1, sz(big)),
                   });
  Key latin = key(u"\u00EBigenaardig", next(), {value(u"\u00EBigenaardig", 1, sz(u"\u00EBigenaardig"))});
  Key cyrillic = key(u"\u041F\u0440\u0438\u0432\u0435\u0442", next(), {},
                     {key(u"\u041A\u043B\u044E\u0447", next())});
  Key look = key(u"\u0178", next());  // UTF-16, and what U+00FF folds to
  Key comp = key(u"\u009F", next(), {}, {key(u"123", next())});  // compressed: the byte 0x9F
  return buildHive(key(u"", t, {},
                       {key(u"line\r\nfeed", next()), key(u"nu\u0000l"s, next()), std::move(latin),
                        std::move(cyrillic), std::move(look), std::move(comp), std::move(values)}))
      .bytes;
}

// The values of a registry editor file: under Round what an import gives back exactly (Wine's
// too), under Odd what only the hex(N): form keeps and Wine's import does not take back.
std::vector<std::byte> regFileHive() {
  const std::uint64_t t = fileTime(2024, 3, 5, 10, 0, 0);
  unsigned n = 0;
  const auto next = [&] { return t + ++n * kTicksPerSecond; };
  std::vector<std::byte> embedded = sz(u"a");
  for (const std::byte b : sz(u"b")) embedded.push_back(b);  // "a", a null, "b", its terminator
  std::vector<std::byte> oddSz = sz(u"odd");
  oddSz.pop_back();
  Key round = key(u"Round", next(),
                  {
                      value(u"", 1, sz(u"default")),
                      value(u"quote\"d", 1, sz(u"say \"hi\"")),
                      value(u"back\\slash", 1, sz(u"C:\\dir\\")),
                      value(u"\u00DCn\u00EFc\u00F6d\u00E9 \u540D\u524D", 1, sz(u"\u65E5\u672C\u8A9E \u00FC")),
                      value(u"Embedded null", 1, embedded),
                      value(u"Empty binary", 3, {}),
                      value(u"Odd binary", 3, bytesOf({1, 2, 3})),
                      value(u"Big", 3, patternBytes(20000, 7)),
                      value(u"Expand", 2, sz(u"%SystemRoot%\\x")),
                      value(u"Multi", 7, multiSz({u"one", u"two"})),
                      value(u"Dword", 4, dword(0x89abcdefu)),
                      value(u"Qword", 11, qword(0x0123456789abcdefull)),
                      value(u"None", 0, bytesOf({0xfe, 0xff})),
                      value(u"Empty none", 0, {}),
                      value(u"Custom", 0x12345, bytesOf({5, 6, 7})),
                  },
                  {key(u"Child key", next(), {value(u"x", 1, sz(u"y"))})});
  Key odd = key(u"Odd", next(),
                {
                    value(u"Unterminated", 1, utf16(u"ab")),
                    value(u"Odd size", 1, oddSz),
                    value(u"Empty string", 1, {}),
                    value(u"Long dword", 4, qword(0x0102030405060708ull)),
                    value(u"Short dword", 4, bytesOf({7})),
                    value(u"line\r\nbreak", 1, sz(u"x")),
                    value(u"Twin", 1, sz(u"first")),
                    value(u"TWIN", 1, sz(u"second")),
                });
  return buildHive(key(u"", t, {}, {std::move(odd), std::move(round)})).bytes;
}

// Subkey lists as real hives hold them: one split into an index root of leaves, one out of
// order, two keys of the same name, a list borrowed from another key, an entry that is no key.
std::vector<std::byte> listsHive() {
  const std::uint64_t t = fileTime(2024, 3, 4, 10, 0, 0);
  unsigned n = 0;
  const auto next = [&] { return t + ++n * kTicksPerSecond; };
  std::vector<Key> many;
  for (int i = 1; i <= 20; ++i) {
    const char16_t name[] = {char16_t(u'0' + i / 10), char16_t(u'0' + i % 10), 0};
    many.push_back(key(name, next()));
  }
  many[12].subkeys.push_back(key(u"find_me", next(), {value(u"found", 4, dword(13))}));
  Key wrong = key(u"Wrong", next(), {}, {key(u"b", next()), key(u"a", next()), key(u"d", next()), key(u"c", next())});
  Key twins = key(u"Twins", next(), {},
                  {key(u"Twin", next(), {value(u"which", 1, sz(u"first"))}),
                   key(u"Twin", next(), {value(u"which", 1, sz(u"second"))})});
  Key lender = key(u"Lender", next(), {}, {key(u"Lent", next(), {value(u"v", 4, dword(1))}, {key(u"Deep", next())})});
  Key borrower = key(u"Borrower", next(), {}, {key(u"Own", next())});
  Key holes = key(u"Holes", next(), {value(u"v", 4, dword(2))}, {key(u"x", next()), key(u"y", next()), key(u"z", next())});
  BuildOptions options;
  options.riLeafSize = 8;       // Many's 20 subkeys: an ri over three leaves
  options.sortSubkeys = false;  // Wrong's list stays as written; the others are written in order
  BuiltHive built = buildHive(key(u"", t, {},
                                  {std::move(borrower), std::move(holes), std::move(lender),
                                   key(u"Many", next(), {}, std::move(many)), std::move(twins), std::move(wrong)}),
                              options);
  const Layout& layout = built.layout;
  // Borrower's list offset (at 28 in the key node) leads to Lender's list.
  putU32(built.bytes, payloadAt(cellOf(layout.keyCells, u"Borrower")) + 28, cellOf(layout.subkeyLists, u"Lender"));
  // Holes' second entry leads to its value.
  putU32(built.bytes, payloadAt(cellOf(layout.subkeyLists, u"Holes")) + 4 + 8, cellOf(layout.valueCells, u"Holes|v"));
  return std::move(built.bytes);
}

// truncated.hiv before its cut (uncut.hiv).
Key truncatedTree() {
  const std::uint64_t t = fileTime(2024, 3, 5, 10, 0, 0);
  return key(u"", t, {},
             {key(u"Cut", t + kTicksPerSecond, {value(u"v", 4, dword(1))}, {key(u"a", t), key(u"b", t)}),
              key(u"Kept", t + 2 * kTicksPerSecond, {value(u"v", 4, dword(2))})});
}

// A file cut short inside its hive bins: the base block counts one more bin than the file holds
// whole, and Cut's subkey list lies in the part that is gone.
std::vector<std::byte> truncatedHive() {
  BuiltHive built = buildHive(truncatedTree());
  std::vector<std::byte>& bytes = built.bytes;
  const std::size_t lostBin = bytes.size();
  bytes.resize(lostBin + 2048);
  bytes[lostBin] = std::byte{'h'};
  bytes[lostBin + 1] = std::byte{'b'};
  bytes[lostBin + 2] = std::byte{'i'};
  bytes[lostBin + 3] = std::byte{'n'};
  putU32(bytes, lostBin + 4, static_cast<std::uint32_t>(lostBin - kBinsStart));
  putU32(bytes, lostBin + 8, 4096);
  putU32(bytes, payloadAt(cellOf(built.layout.keyCells, u"Cut")) + 28,
         static_cast<std::uint32_t>(lostBin - kBinsStart + 32));
  putU32(bytes, 40, static_cast<std::uint32_t>(lostBin + 4096 - kBinsStart));
  fixChecksum(bytes);
  return std::move(bytes);
}

// The pair of trees the comparison's end-to-end cases compare (compare_base.hiv, compare_current.hiv):
// keys added, removed and changed at several depths, case-only renames (one beyond A-Z), a class changed, one value
// of every type changed, big data, and two subkeys of one name (their lists are kept unsorted).
Key compareTree(bool current) {
  const std::uint64_t t = fileTime(2024, 3, 1, 11, 0, 0);
  const std::uint64_t later = fileTime(2024, 5, 2, 9, 30, 0);
  std::vector<Key> tidewater;
  if (current) {
    tidewater.push_back(key(u"Plugins", later, {value(u"", 1, sz(u"enabled"))},
                            {key(u"Deep", later, {value(u"Level", 4, dword(3))})}));
  } else {
    tidewater.push_back(key(u"Cache", fileTime(2023, 12, 24, 18, 0, 0), {},
                            {key(u"Old", t, {value(u"Stale", 4, dword(1))})}));
  }
  Key tide = key(u"Tidewater", current ? later : t,
                 current ? std::vector<Value>{value(u"Version", 1, sz(u"1.1")), value(u"Channel", 4, dword(2))}
                         : std::vector<Value>{value(u"Version", 1, sz(u"1.0")), value(u"Legacy", 1, sz(u"yes"))},
                 std::move(tidewater));
  Key classy = key(u"Classy", t, {value(u"Kept", 1, sz(u"same"))});
  classy.className = current ? u"NewClass" : u"OldClass";
  Key software = key(u"Software", t, {},
                     {std::move(tide), key(u"Same", t, {value(u"A", 1, sz(u"a"))}),
                      key(current ? u"RENAMED" : u"Renamed", t, {value(u"V", 4, dword(1))}), std::move(classy),
                      key(current ? u"\u00e4rger" : u"\u00c4rger", t,
                          {value(u"\u00c9t\u00e9", 4, dword(1)),
                           value(u"\u00d6l", 4, dword(current ? 2 : 1))})});
  const std::uint32_t v = current ? 2 : 1;
  std::vector<std::byte> big = patternBytes(20000, 7);
  if (current) big.back() = std::byte{0};
  Key types = key(u"Types", t,
                  {value(u"Sz", 1, sz(current ? u"two" : u"one")), value(u"Expand", 2, sz(current ? u"%B%" : u"%A%")),
                   value(u"Bin", 3, patternBytes(40 + v, 3)), value(u"Dword", 4, dword(v)),
                   value(u"BigEndian", 5, dwordBigEndian(v)), value(u"Link", 6, utf16(current ? u"\\B" : u"\\A")),
                   value(u"Multi", 7, current ? multiSz({u"a", u"c"}) : multiSz({u"a", u"b"})),
                   value(u"Resources", 8, bytesOf({1, 0, 0, static_cast<int>(v)})), value(u"Qword", 11, qword(v)),
                   value(u"None", 0, bytesOf({static_cast<int>(v)})), value(u"Odd", 0x20, bytesOf({static_cast<int>(v)})),
                   value(u"Retyped", current ? 4u : 3u, dword(7)), value(u"Big", 3, std::move(big)),
                   value(u"SameBytes", 1, sz(u"x"))});
  Key twins = key(u"Twins", t, {},
                  {key(u"Twin", t, {value(u"A", 4, dword(current ? 2 : 1))}),
                   key(u"TWIN", t, {value(current ? u"b" : u"B", 4, dword(1))})});
  std::vector<Key> top = {std::move(software), std::move(types), std::move(twins)};
  if (current) top.push_back(key(u"NewTop", later, {value(u"N", 1, sz(u"new"))}, {key(u"Below", later)}));
  return key(u"", t, {}, std::move(top));
}

BuiltHive compareHive(bool current) {
  BuildOptions unsorted;
  unsorted.sortSubkeys = false;
  return buildHive(compareTree(current), unsorted);
}

// damaged.hiv as it was before its damage: the looping entry of Broken is a key of its own there,
// and the value Lost has its data.
std::vector<std::byte> undamagedHive() {
  const std::uint64_t t = fileTime(2024, 3, 2, 9, 0, 0);
  Key vendor = key(u"Vendor", t, {value(u"Name", 1, sz(u"Vendor"))},
                   {
                       key(u"After", t + 3 * kTicksPerSecond, {value(u"D", 4, dword(4))}),
                       key(u"Before", t + 1 * kTicksPerSecond,
                           {value(u"A", 4, dword(1)), value(u"Lost", 3, bytesOf({1, 2, 3, 4, 5, 6, 7, 8})),
                            value(u"B", 4, dword(2))}),
                       key(u"Broken", t + 2 * kTicksPerSecond, {value(u"C", 4, dword(3))},
                           {key(u"Ahead", t + 4 * kTicksPerSecond), key(u"Vendor", t + 5 * kTicksPerSecond),
                            key(u"Zed", t + 6 * kTicksPerSecond, {value(u"Z", 1, sz(u"last"))})}),
                   });
  return buildHive(key(u"", t, {}, {std::move(vendor)})).bytes;
}


// The baseline of the live comparison under Wine (live_base.hiv): the content the end-to-end setup
// adds below HKCU\Software\KestrunCompare with reg add, at a fixed time.
std::vector<std::byte> liveBaseHive() {
  const std::uint64_t t = fileTime(2024, 3, 1, 11, 0, 0);
  return buildHive(key(u"", t, {value(u"Keep", 1, sz(u"same")), value(u"Count", 4, dword(1))},
                       {key(u"Gone", t, {value(u"Old", 4, dword(5))}), key(u"Sub", t, {value(u"X", 1, sz(u"x"))})}))
      .bytes;
}

}  // namespace

BinnedHive binnedHive() {
  const std::uint64_t t = fileTime(2024, 3, 6, 8, 0, 0);
  CellWriter w;
  BinnedHive out;
  // Deleted records lie in free cells.
  const auto freeCell = [&w](const ByteVec& payload) {
    const std::uint32_t cell = w.add(payload);
    putU32(w.bins, cell, static_cast<std::uint32_t>(-static_cast<std::int32_t>(getU32(w.bins, cell))));
  };
  const std::uint32_t root = w.reserve(76 + kRootName.size());
  const std::uint32_t rootList = w.reserve(4 + 4 * 8);
  const std::array<std::u16string, 4> names{u"A", u"B", u"C", u"D"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out.binAt[i] = kBinsStart + w.nextBin();
    const std::uint32_t key = w.reserve(76 + 1);
    const std::u16string name(1, static_cast<char16_t>(u'a' + i));
    const std::uint32_t value = i == 1 ? w.add(valueKey(name, 1, 8, w.add(sz(u"bee"))))
                                       : w.add(valueKey(name, 4, 0x80000004u, static_cast<std::uint32_t>(i + 1)));
    const std::uint32_t list = w.add(u32List({value}));
    w.fill(key, keyNode({.name = names[i], .parent = root, .valueCount = 1, .valueList = list,
                         .time = t + (i + 1) * kTicksPerSecond}));
    out.keyCells[i] = key;
    // A value named by nothing in C's bin, a key deleted from the root in D's.
    if (i == 2) freeCell(valueKey(u"Stray", 4, 0x80000004u, 9));
    if (i == 3) freeCell(keyNode({.name = u"Gone", .parent = root, .time = t + 5 * kTicksPerSecond}));
  }
  w.fill(rootList, subkeyList("lh", {out.keyCells[0], out.keyCells[1], out.keyCells[2], out.keyCells[3]},
                              {lhHash(u"A"), lhHash(u"B"), lhHash(u"C"), lhHash(u"D")}));
  w.fill(root, keyNode({.name = std::u16string(kRootName), .subkeyCount = 4, .subkeyList = rootList,
                        .extraFlags = 0x0004 | 0x0008, .time = t}));
  out.bytes = w.finish(root);
  return out;
}

std::vector<FixtureHive> fixtureHives() {
  std::vector<FixtureHive> hives;
  hives.push_back({"sample.hiv", buildHive(sampleHiveTree()).bytes});
  hives.push_back({"filters.hiv", buildHive(filterTree()).bytes});
  hives.push_back({"damaged.hiv", damagedHive()});
  hives.push_back({"deleted.hiv", deletedHive()});
  hives.push_back({"tail.hiv", tailHive()});
  // The root alone, at the time of the shared set's empty hive, so the listings match either one.
  hives.push_back({"empty.hiv", buildHive(key(u"", fileTime(2017, 3, 4, 16, 37, 31))).bytes});
  hives.push_back({"names.hiv", namesHive()});
  hives.push_back({"lists.hiv", listsHive()});
  hives.push_back({"truncated.hiv", truncatedHive()});
  hives.push_back({"regfile.hiv", regFileHive()});
  // B's bin has a damaged header alone (read as a bin); C's its header and its key's cell size.
  BinnedHive bins = binnedHive();
  bins.bytes[bins.binAt[1]] = std::byte{'g'};
  bins.bytes[bins.binAt[2]] = std::byte{'g'};
  putU32(bins.bytes, kBinsStart + bins.keyCells[2], 0);
  hives.push_back({"bins.hiv", std::move(bins.bytes)});
  // Damage that loses nothing: B's bin header hit, C's size grown over D's bin.
  BinnedHive healed = binnedHive();
  hitBinHeader(healed.bytes, healed.binAt[1]);
  growBinSize(healed.bytes, healed.binAt[2], 0x2000);
  hives.push_back({"healed.hiv", std::move(healed.bytes)});
  // Bytes after the last bin that belong to no bin: the listing is the sample hive's.
  std::vector<std::byte> garbage = buildHive(sampleHiveTree()).bytes;
  for (const char c : std::string_view("not a hive bin\n")) garbage.push_back(static_cast<std::byte>(c));
  hives.push_back({"garbage.hiv", std::move(garbage)});
  hives.push_back({"compare_base.hiv", compareHive(false).bytes});
  hives.push_back({"compare_current.hiv", compareHive(true).bytes});
  hives.push_back({"undamaged.hiv", undamagedHive()});
  hives.push_back({"uncut.hiv", buildHive(truncatedTree()).bytes});
  hives.push_back({"live_base.hiv", liveBaseHive()});
  for (FixtureHive& hive : evidenceHives()) hives.push_back(std::move(hive));
  return hives;
}

}  // namespace hivebuild
