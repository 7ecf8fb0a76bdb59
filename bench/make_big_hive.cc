// Writes a large deterministic hive for speed and scale measurements:
//   make_big_hive OUT [scale [profile] [dirty]]
// Two profiles; the same scale and profile always give the same bytes.
// "large" (the default): at scale 1 about 300,000 keys and 1,000,000 values (well over 100 MB):
// names of 5 to 30 characters, mostly REG_SZ, REG_DWORD and REG_BINARY values of some size, some
// REG_MULTI_SZ and other types, a few big-data values, a few lists of thousands of subkeys (lh
// leaves under an ri) and keys nested up to 10 deep.
// "real": shaped like a SOFTWARE and SYSTEM hive, which is the harder case for a lister because
// each value gives few bytes of data: at scale 1 about 300,000 keys and 1,000,000 values, most
// of them REG_DWORD or short REG_SZ (median data under 24 bytes), some REG_BINARY, REG_EXPAND_SZ,
// REG_MULTI_SZ, REG_QWORD and REG_NONE, a few hundred binaries over 16 KB (big data); class lists
// of GUID-named keys (tens of thousands of subkeys under one key), services, keys holding
// thousands of values named by paths, keys nested up to 14 deep and a few chains 24 to 40 deep.
//   make_big_hive OUT scale [profile] twin
// writes instead the changed twin of the hive above: the same tree with about 1% of its keys and
// values added, removed or changed (a changed key has another time, a changed value other data),
// deterministically, for the comparison's measurements.
//   make_big_hive OUT scale [profile] dirty
// writes instead a dirty hive as a write interrupted on Windows leaves it: OUT is the hive above
// with sequence numbers that differ, OUT.LOG2 and OUT.LOG1 hold two new-format log entries (the
// earlier in LOG2) that change the value data of about one key in seven, in runs of keys, so
// that about 15% of the pages are rewritten; OUT.recovered is the clean hive the logs lead to.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/hive_builder.h"
#include "support/log_builder.h"

namespace {

constexpr int kMaxDepth = 10;
constexpr std::size_t kRiLeafSize = 1000;  // about where Windows splits a subkey list
constexpr std::uint64_t kBaseTime = 133'170'048'000'000'000ull;  // 2023-01-01 00:00:00 UTC
constexpr std::uint64_t kSecond = 10'000'000ull;

// splitmix64: small, fast and the same on every platform.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
  bool chance(unsigned perMille) { return below(1000) < perMille; }
};

constexpr const char16_t* kWords[] = {
    u"Alpha",   u"Audio",    u"Backup",  u"Cache",    u"Catalog", u"Codec",   u"Config",  u"Display", u"Driver",
    u"Editor",  u"Engine",   u"Filter",  u"Font",     u"Graph",   u"Helper",  u"Index",   u"Input",   u"Journal",
    u"Kernel",  u"Layout",   u"Locale",  u"Media",    u"Module",  u"Network", u"Notify",  u"Option",  u"Output",
    u"Policy",  u"Print",    u"Profile", u"Query",    u"Remote",  u"Render",  u"Search",  u"Service", u"Setting",
    u"Storage", u"Task",     u"Theme",   u"Update",   u"User",    u"Video",   u"Viewer",  u"Window",  u"Wizard",
    u"Zone",    u"Shell",    u"Sync",    u"Token",    u"Vault",   u"Queue",   u"Event",   u"Gadget",  u"Bridge",
    u"Cursor",  u"Palette",  u"Ribbon",  u"Sensor",   u"Tablet",  u"Spool",   u"Agent",   u"Beacon",  u"Cipher",
};
// Now and then a name outside ASCII: Latin-1 (stored compressed) and beyond (stored as UTF-16).
constexpr const char16_t* kForeignWords[] = {
    u"Café", u"Größe", u"Ñandú", u"Données", u"Данные", u"設定", u"Ελληνικά", u"Ærø", u"Çalışma",
};
constexpr const char16_t* kVendors[] = {
    u"Larkspur Systems", u"Tidewater Instruments", u"Bramble Works", u"Quarry Labs", u"Foxglove Software",
    u"Northcape Data",   u"Juniper Forge",         u"Saltmarsh Media", u"Ironbark Tools", u"Willowmere",
};

enum class Profile : std::uint8_t { Large, Real };

struct Generator {
  Profile profile = Profile::Large;
  Rng rng{0x6B657374'72756E31ull};
  hivebuild::HiveWriter writer;
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
  std::uint64_t bigValues = 0;
  std::uint64_t bigEvery = 0;   // one big-data value every this many keys
  bool variant = false;         // change the data (not its size) of the values of some keys
  bool software = false;        // also the key that tells a SOFTWARE hive by its content
  bool twin = false;            // the changed twin: see twinBeginKey
  Rng twinRng{0x7477696E'00000001ull};
  std::size_t removedDepth = 0;  // > 0: inside a key the twin leaves out
  std::uint64_t twinAddedKeys = 0;
  std::u16string twinName;      // scratch buffers of the twin
  std::vector<std::byte> twinData;
  std::u16string name;          // scratch buffers, reused for every value
  std::u16string text;
  std::vector<std::byte> data;
  std::vector<std::uint32_t> dataSizes;  // of every value, for the median in the summary
  std::map<std::uint32_t, std::uint64_t> typeCounts;
};

template <std::size_t N>
const char16_t* pick(Rng& rng, const char16_t* const (&words)[N]) {
  return words[rng.below(N)];
}

void appendNumber(std::u16string& out, std::uint64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  for (const char* p = digits; p != result.ptr; ++p) out += static_cast<char16_t>(*p);
}

// The changed twin ("twin"): the same tree with about 1% of its keys and values added, removed or
// changed. The twin's choices come from a generator of their own, so the tree's own draws, and so
// everything else, stay as they are; a removed key takes its subtree with it.
void twinBeginKey(Generator& g, std::u16string_view name, std::uint64_t time, std::u16string_view className = {}) {
  if (g.removedDepth > 0) {
    ++g.removedDepth;
    return;
  }
  // Never the root (no key is open yet).
  const std::size_t roll = g.twin ? g.twinRng.below(1000) : 1000;
  if (roll < 2 && !g.writer.open.empty()) {
    g.removedDepth = 1;
    return;
  }
  hivebuild::beginKey(g.writer, name, roll < 4 ? time + kSecond : time, className);
}

void twinAddValue(Generator& g, std::u16string_view name, std::uint32_t type, std::span<const std::byte> data) {
  if (g.removedDepth > 0) return;
  const std::size_t roll = g.twin ? g.twinRng.below(1000) : 1000;
  if (roll < 3) return;
  if (roll < 6) {
    g.twinData.assign(data.begin(), data.end());
    g.twinData.push_back(std::byte{1});  // one byte more: other data, whatever the type
    hivebuild::addValue(g.writer, name, type, g.twinData);
    return;
  }
  hivebuild::addValue(g.writer, name, type, data);
  if (roll < 9) {
    // '~' is in no generated name, so the added value has no namesake.
    g.twinName.assign(1, u'~');
    g.twinName.append(name);
    const std::uint32_t number = static_cast<std::uint32_t>(g.twinRng.next());
    hivebuild::addValue(g.writer, g.twinName, 4, std::as_bytes(std::span(&number, 1)));
  }
}

void twinEndKey(Generator& g) {
  if (g.removedDepth > 0) {
    --g.removedDepth;
    return;
  }
  hivebuild::endKey(g.writer);
  if (g.twin && !g.writer.open.empty() && g.twinRng.below(1000) < 3) {
    g.twinName.assign(1, u'~');
    appendNumber(g.twinName, ++g.twinAddedKeys);
    hivebuild::beginKey(g.writer, g.twinName, kBaseTime);
    const std::uint32_t number = 1;
    hivebuild::addValue(g.writer, u"Added", 4, std::as_bytes(std::span(&number, 1)));
    hivebuild::endKey(g.writer);
  }
}

// A name of 5 to 30 characters from one to three words, sometimes with a number.
void makeName(Rng& rng, std::u16string& out) {
  out.clear();
  out += rng.chance(5) ? pick(rng, kForeignWords) : pick(rng, kWords);
  const std::size_t extra = rng.below(3);
  for (std::size_t i = 0; i < extra; ++i) out += pick(rng, kWords);
  if (rng.chance(300)) appendNumber(out, rng.below(1000));
  if (rng.chance(50)) out[0] = static_cast<char16_t>(out[0] | 0x20);  // a lower-case start now and then
  while (out.size() < 5) out += u'0';
  if (out.size() > 30) out.resize(30);
}

// Makes `out` unique among its siblings, as Windows compares names (ignoring case).
void makeUnique(std::u16string& out, std::unordered_set<std::u16string>& taken) {
  std::u16string upper = out;
  for (char16_t& c : upper) c = hivebuild::upcase(c);
  for (std::uint64_t n = 2; !taken.insert(upper).second; ++n) {
    if (out.size() > 25) out.resize(25);
    out += u'_';
    appendNumber(out, n);
    upper = out;
    for (char16_t& c : upper) c = hivebuild::upcase(c);
  }
}

void appendUtf16(std::vector<std::byte>& data, std::u16string_view text, bool terminate) {
  for (char16_t c : text) {
    data.push_back(static_cast<std::byte>(c & 0xFF));
    data.push_back(static_cast<std::byte>(c >> 8));
  }
  if (terminate) data.insert(data.end(), 2, std::byte{0});
}

void makeText(Rng& rng, std::u16string& out, std::size_t minLength, std::size_t maxLength) {
  out.clear();
  const std::size_t length = rng.between(minLength, maxLength);
  switch (rng.below(4)) {
    case 0:
      out += u"C:\\Program Files\\";
      out += pick(rng, kVendors);
      break;
    case 1:
      appendNumber(out, rng.below(10));
      out += u'.';
      appendNumber(out, rng.below(100));
      out += u'.';
      appendNumber(out, rng.below(10000));
      break;
    default:
      break;
  }
  while (out.size() < length) {
    if (!out.empty()) out += rng.chance(300) ? u'\\' : u' ';
    out += pick(rng, kWords);
  }
  out.resize(length);
}

void randomBytes(Rng& rng, std::vector<std::byte>& data, std::size_t size) {
  data.clear();
  data.reserve(size);
  while (data.size() < size) {
    const std::uint64_t bits = rng.next();
    for (int i = 0; i < 8 && data.size() < size; ++i) data.push_back(static_cast<std::byte>(bits >> (8 * i)));
  }
}

// In the variant, keys come in runs of 500 and the values of one run in seven get other data of
// the same size: the layout stays, and only the pages holding those values change.
void vary(Generator& g) {
  if (g.variant && !g.data.empty() && g.keys / 500 % 7 == 3) g.data[0] ^= std::byte{0x01};
}

// Adds g.data as a value of the open key, varied in the variant, and counts it.
void store(Generator& g, std::u16string_view name, std::uint32_t type) {
  vary(g);
  twinAddValue(g, name, type, g.data);
  ++g.values;
  g.dataSizes.push_back(static_cast<std::uint32_t>(g.data.size()));
  ++g.typeCounts[type];
}

void addOneValue(Generator& g, std::u16string_view name) {
  Rng& rng = g.rng;
  std::uint32_t type = 1;
  g.data.clear();
  const std::size_t roll = rng.below(1000);
  if (roll < 355) {
    makeText(rng, g.text, 3, 48);
    appendUtf16(g.data, g.text, true);
  } else if (roll < 615) {
    type = 4;
    const std::uint64_t bits = rng.next();
    const std::uint32_t number = rng.chance(600) ? static_cast<std::uint32_t>(bits % 16) : static_cast<std::uint32_t>(bits);
    g.data = hivebuild::dword(number);
  } else if (roll < 795) {
    type = 3;
    randomBytes(rng, g.data, rng.chance(20) ? rng.between(200, 4000) : rng.between(8, 96));
  } else if (roll < 855) {
    type = 7;
    const std::size_t items = rng.between(1, 6);
    for (std::size_t i = 0; i < items; ++i) {
      makeText(rng, g.text, 5, 40);
      appendUtf16(g.data, g.text, true);
    }
    g.data.insert(g.data.end(), 2, std::byte{0});
  } else if (roll < 905) {
    type = 2;
    g.text = u"%ProgramFiles%\\";
    g.text += pick(rng, kVendors);
    g.text += u"\\";
    g.text += pick(rng, kWords);
    appendUtf16(g.data, g.text, true);
  } else if (roll < 955) {
    type = 11;
    g.data = hivebuild::qword(kBaseTime + rng.below(365 * 86400) * kSecond);
  } else if (roll < 975) {
    type = 0;
    randomBytes(rng, g.data, rng.below(17));
  } else if (roll < 985) {
    type = 1;  // a long text
    makeText(rng, g.text, 200, 1200);
    appendUtf16(g.data, g.text, true);
  } else {
    constexpr std::uint32_t kRareTypes[] = {5, 6, 8, 9, 10, 0x20, 0x100};
    type = kRareTypes[rng.below(std::size(kRareTypes))];
    randomBytes(rng, g.data, type == 5 ? 4 : rng.between(8, 160));
  }
  store(g, name, type);
}

// How many values a key gets: mean about 3.75, a few keys with many.
std::size_t valueCount(Rng& rng) {
  constexpr std::size_t kCounts[] = {0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 6, 7, 9, 12};
  return kCounts[rng.below(std::size(kCounts))];
}

void addValues(Generator& g, std::size_t count) {
  std::unordered_set<std::u16string> taken;
  if (count > 0 && g.rng.chance(50)) {
    addOneValue(g, u"");  // the default value
    --count;
  }
  for (std::size_t i = 0; i < count; ++i) {
    makeName(g.rng, g.name);
    makeUnique(g.name, taken);
    addOneValue(g, g.name);
  }
  if (g.bigEvery != 0 && g.keys % g.bigEvery == 0) {
    randomBytes(g.rng, g.data, g.rng.between(20'000, 300'000));
    store(g, u"Blob", 3);
    ++g.bigValues;
  }
}

std::uint64_t randomTime(Rng& rng) { return kBaseTime + rng.below(365 * 86400) * kSecond; }

void beginKey(Generator& g, std::u16string_view name) {
  std::u16string className;
  if (g.rng.chance(10)) className = u"ConfigData";
  twinBeginKey(g, name, randomTime(g.rng), className);
  ++g.keys;
}

// Shares `budget` keys among `children` subtrees: each child gets one key plus a random share
// of the rest.
std::vector<std::uint64_t> splitBudget(Generator& g, std::uint64_t budget, std::size_t children) {
  std::vector<std::uint64_t> weights(children);
  std::uint64_t total = 0;
  for (auto& w : weights) total += (w = 1 + g.rng.below(100));
  std::vector<std::uint64_t> sizes(children, 0);
  const std::uint64_t rest = budget - children;
  std::uint64_t given = 0;
  for (std::size_t i = 0; i < children; ++i) given += (sizes[i] = rest * weights[i] / total);
  sizes[0] += rest - given;
  return sizes;
}

// The current key is open; writes its values and a subtree of `budget` keys below it.
void subtree(Generator& g, int depth, std::uint64_t budget) {
  addValues(g, valueCount(g.rng));
  if (budget == 0) return;
  std::size_t children = static_cast<std::size_t>(std::min<std::uint64_t>(budget, g.rng.between(2, 14)));
  if (depth + 1 >= kMaxDepth) children = static_cast<std::size_t>(budget);
  const std::vector<std::uint64_t> sizes = splitBudget(g, budget, children);

  std::unordered_set<std::u16string> taken;
  for (std::size_t i = 0; i < children; ++i) {
    makeName(g.rng, g.name);
    makeUnique(g.name, taken);
    beginKey(g, g.name);
    subtree(g, depth + 1, sizes[i]);
    twinEndKey(g);
  }
}

// A list of `count` subkeys named prefix + number, each with a few values.
void wideList(Generator& g, std::u16string_view name, std::u16string_view prefix, std::uint64_t count) {
  beginKey(g, name);
  addValues(g, 1);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::u16string child(prefix);
    appendNumber(child, 100000 + i * 7 % 100000);
    if (g.rng.chance(100)) child += u"_x64";
    beginKey(g, child);
    addValues(g, g.rng.between(1, 4));
    twinEndKey(g);
  }
  twinEndKey(g);
}

// The large profile's tree at `scale`, into the open hive.
void buildLarge(Generator& g, double scale) {
  const auto scaled = [scale](double n) { return static_cast<std::uint64_t>(n * scale + 0.5); };
  const auto wideCount = [&](double n) { return std::max<std::uint64_t>(scaled(n), 1500); };

  g.bigEvery = std::max<std::uint64_t>(scaled(300'000) / std::max<std::uint64_t>(scaled(24), 3), 1);
  // Ten fixed keys (the root, five top-level keys, four list owners), the wide lists, the rest bulk.
  const std::uint64_t devices = wideCount(4000);
  const std::uint64_t types = wideCount(6000);
  const std::uint64_t interfaces = wideCount(1500);
  const std::uint64_t items = wideCount(2500);
  const std::uint64_t fixedAndWide = 10 + devices + types + interfaces + items;
  const std::uint64_t bulk = std::max<std::uint64_t>(scaled(300'000), fixedAndWide + 100) - fixedAndWide;
  beginKey(g, {});
  addValues(g, 2);

  beginKey(g, u"Software");
  subtree(g, 1, bulk * 55 / 100);
  twinEndKey(g);

  beginKey(g, u"Profiles");
  subtree(g, 1, bulk * 25 / 100);
  twinEndKey(g);

  beginKey(g, u"System");
  wideList(g, u"Devices", u"Device", devices);
  subtree(g, 1, bulk - bulk * 55 / 100 - bulk * 25 / 100);
  twinEndKey(g);

  beginKey(g, u"Classes");
  wideList(g, u"Types", u"Type.Handler.", types);
  wideList(g, u"Interfaces", u"Interface", interfaces);
  twinEndKey(g);

  beginKey(g, u"Catalog");
  wideList(g, u"Items", u"Item", items);
  twinEndKey(g);
}

// The real-like profile. Its proportions follow a real user hive (median data 20 bytes; by count
// about 49% REG_SZ, 35% REG_DWORD, 8% REG_BINARY, 3% each REG_MULTI_SZ, REG_EXPAND_SZ and REG_NONE)
// and the shapes of SOFTWARE and SYSTEM hives: class registrations, services, path-named values.

constexpr int kRealMaxDepth = 14;
constexpr const char16_t* kClassNames[] = {u"ConfigData", u"Shell", u"GenericClass", u"REG_SZ", u"Class"};
constexpr const char16_t* kFolders[] = {u"System32", u"SysWOW64", u"Common Files", u"Fonts", u"drivers", u"Help"};

void makeGuid(Rng& rng, std::u16string& out) {
  constexpr char16_t kHex[] = u"0123456789ABCDEF";
  const std::uint64_t high = rng.next();
  const std::uint64_t low = rng.next();
  out = u"{";
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += u'-';
    out += kHex[(i < 16 ? high >> (4 * i) : low >> (4 * (i - 16))) & 15];
  }
  out += u'}';
}

// A key name: now and then a GUID, otherwise words as in the large profile.
void makeKeyName(Rng& rng, std::u16string& out) {
  if (rng.chance(150)) {
    makeGuid(rng, out);
  } else {
    makeName(rng, out);
  }
}

// A value name of one or two words (a real hive's median is 8 characters), sometimes numbered.
void makeValueName(Rng& rng, std::u16string& out) {
  out = rng.chance(3) ? pick(rng, kForeignWords) : pick(rng, kWords);
  if (rng.chance(500)) out += pick(rng, kWords);
  if (rng.chance(100)) appendNumber(out, rng.below(64));
}

void makePath(Rng& rng, std::u16string& out, bool expandable) {
  out = expandable ? u"%SystemRoot%\\" : u"C:\\Windows\\";
  out += pick(rng, kFolders);
  out += u'\\';
  const std::size_t words = rng.between(1, 3);
  for (std::size_t i = 0; i < words; ++i) out += pick(rng, kWords);
  out += rng.chance(700) ? u".dll" : u".exe";
}

// A REG_SZ text: mostly a number, word or GUID; some paths and resource strings; a few long texts.
void makeShortText(Rng& rng, std::u16string& out) {
  const std::size_t roll = rng.below(1000);
  if (roll < 120) {
    out.clear();
    appendNumber(out, rng.chance(700) ? rng.below(100) : rng.below(100'000));
  } else if (roll < 220) {
    out = pick(rng, kWords);
  } else if (roll < 560) {
    out = pick(rng, kWords);
    out += u' ';
    out += pick(rng, kWords);
  } else if (roll < 660) {
    makeGuid(rng, out);
  } else if (roll < 760) {
    out = pick(rng, kVendors);
  } else if (roll < 850) {
    makePath(rng, out, false);
  } else if (roll < 920) {
    out = u"@%SystemRoot%\\system32\\";
    out += pick(rng, kWords);
    out += u".dll,-";
    appendNumber(out, rng.between(100, 30'000));
  } else if (roll < 970) {
    makeText(rng, out, 20, 80);
  } else {
    makeText(rng, out, 100, 600);
  }
}

void multiText(Generator& g, std::size_t items) {
  g.data.clear();
  for (std::size_t i = 0; i < items; ++i) {
    makeShortText(g.rng, g.text);
    appendUtf16(g.data, g.text, true);
  }
  g.data.insert(g.data.end(), 2, std::byte{0});
}

void addRealValue(Generator& g, std::u16string_view name) {
  Rng& rng = g.rng;
  std::uint32_t type = 1;
  g.data.clear();
  const std::size_t roll = rng.below(1000);
  if (roll < 470) {
    makeShortText(rng, g.text);
    appendUtf16(g.data, g.text, true);
  } else if (roll < 830) {
    type = 4;
    const std::uint64_t bits = rng.next();
    g.data = hivebuild::dword(rng.chance(750) ? static_cast<std::uint32_t>(bits % 8) : static_cast<std::uint32_t>(bits));
  } else if (roll < 910) {
    type = 3;
    const std::size_t sizeRoll = rng.below(1000);
    randomBytes(rng, g.data, sizeRoll < 550 ? rng.between(8, 64) : sizeRoll < 980 ? rng.between(65, 512)
                                                                                   : rng.between(513, 8'000));
  } else if (roll < 940) {
    type = 2;
    makePath(rng, g.text, true);
    appendUtf16(g.data, g.text, true);
  } else if (roll < 965) {
    type = 7;
    multiText(g, rng.between(1, 5));
  } else if (roll < 980) {
    type = 0;
  } else if (roll < 995) {
    type = 11;
    g.data = hivebuild::qword(rng.chance(500) ? rng.below(1'000'000) : randomTime(rng));
  } else {
    constexpr std::uint32_t kRareTypes[] = {5, 6, 8, 9, 10, 0x20};
    type = kRareTypes[rng.below(std::size(kRareTypes))];
    randomBytes(rng, g.data, type == 5 ? 4 : rng.between(8, 160));
  }
  store(g, name, type);
}

void addText(Generator& g, std::u16string_view name, std::uint32_t type, std::u16string_view text) {
  g.data.clear();
  appendUtf16(g.data, text, true);
  store(g, name, type);
}

void addDword(Generator& g, std::u16string_view name, std::uint32_t number) {
  g.data = hivebuild::dword(number);
  store(g, name, 4);
}

// How many values a bulk key gets: about a quarter none, a few dozens.
std::size_t realValueCount(Rng& rng) {
  constexpr std::size_t kCounts[] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4,
                                     4, 5, 5, 6, 7, 8, 10, 12, 16, 24};
  return kCounts[rng.below(std::size(kCounts))];
}

void addRealValues(Generator& g, std::size_t count) {
  std::unordered_set<std::u16string> taken;
  if (count > 0 && g.rng.chance(150)) {
    addRealValue(g, u"");
    --count;
  }
  for (std::size_t i = 0; i < count; ++i) {
    makeValueName(g.rng, g.name);
    makeUnique(g.name, taken);
    addRealValue(g, g.name);
  }
  if (g.bigEvery != 0 && g.keys % g.bigEvery == 0) {
    randomBytes(g.rng, g.data, g.rng.between(16'400, 64'000));
    store(g, u"State", 3);  // no word of a value name makes "State"
    ++g.bigValues;
  }
}

void beginRealKey(Generator& g, std::u16string_view name) {
  std::u16string className;
  if (g.rng.chance(30)) className = pick(g.rng, kClassNames);
  twinBeginKey(g, name, randomTime(g.rng), className);
  ++g.keys;
}

// A key with only a default value.
void defaultOnlyKey(Generator& g, std::u16string_view name, std::uint32_t type, std::u16string_view text) {
  beginRealKey(g, name);
  addText(g, u"", type, text);
  twinEndKey(g);
}

// The current key is open; writes its values and a subtree of `budget` keys below it.
void realSubtree(Generator& g, int depth, std::uint64_t budget) {
  addRealValues(g, realValueCount(g.rng));
  if (budget == 0) return;
  std::size_t children = static_cast<std::size_t>(std::min<std::uint64_t>(budget, g.rng.between(1, 16)));
  if (depth + 1 >= kRealMaxDepth) children = static_cast<std::size_t>(budget);
  const std::vector<std::uint64_t> sizes = splitBudget(g, budget, children);

  std::unordered_set<std::u16string> taken;
  for (std::size_t i = 0; i < children; ++i) {
    makeKeyName(g.rng, g.name);
    makeUnique(g.name, taken);
    beginRealKey(g, g.name);
    realSubtree(g, depth + 1, sizes[i]);
    twinEndKey(g);
  }
}

// `count` class registrations named by GUIDs under one key (about 3 keys and 4 values each).
void classIds(Generator& g, std::uint64_t count) {
  beginRealKey(g, u"CLSID");
  std::u16string guid;
  for (std::uint64_t i = 0; i < count; ++i) {
    makeGuid(g.rng, guid);
    beginRealKey(g, guid);
    makeName(g.rng, g.text);
    addText(g, u"", 1, g.text);
    if (g.rng.chance(200)) {
      makeGuid(g.rng, g.text);
      addText(g, u"AppID", 1, g.text);
    }
    beginRealKey(g, u"InprocServer32");
    makePath(g.rng, g.text, true);
    addText(g, u"", 2, g.text);
    addText(g, u"ThreadingModel", 1, g.rng.chance(600) ? u"Both" : u"Apartment");
    twinEndKey(g);
    if (g.rng.chance(500)) {
      makeName(g.rng, g.text);
      g.text += u".1";
      defaultOnlyKey(g, u"ProgID", 1, g.text);
    }
    if (g.rng.chance(300)) {
      makeGuid(g.rng, g.text);
      defaultOnlyKey(g, u"TypeLib", 1, g.text);
    }
    if (g.rng.chance(200)) defaultOnlyKey(g, u"Version", 1, u"1.0");
    twinEndKey(g);
  }
  twinEndKey(g);
}

// `count` interfaces named by GUIDs under one key (about 3 keys and 3 values each).
void interfaces(Generator& g, std::uint64_t count) {
  beginRealKey(g, u"Interface");
  std::u16string guid;
  std::u16string number;
  for (std::uint64_t i = 0; i < count; ++i) {
    makeGuid(g.rng, guid);
    beginRealKey(g, guid);
    makeName(g.rng, g.text);
    addText(g, u"", 1, g.text);
    makeGuid(g.rng, g.text);
    defaultOnlyKey(g, u"ProxyStubClsid32", 1, g.text);
    if (g.rng.chance(500)) {
      number.clear();
      appendNumber(number, g.rng.between(3, 40));
      defaultOnlyKey(g, u"NumMethods", 1, number);
    }
    if (g.rng.chance(300)) {
      beginRealKey(g, u"TypeLib");
      makeGuid(g.rng, g.text);
      addText(g, u"", 1, g.text);
      addText(g, u"Version", 1, u"1.0");
      twinEndKey(g);
    }
    twinEndKey(g);
  }
  twinEndKey(g);
}

// File types and program ids directly under Classes, as ".ext" and "Vendor.Thing.1" keys.
void fileTypes(Generator& g, std::uint64_t count) {
  std::unordered_set<std::u16string> taken;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i % 3 == 0) {
      g.name = u".";
      const std::size_t letters = g.rng.between(2, 5);
      for (std::size_t j = 0; j < letters; ++j) g.name += static_cast<char16_t>(u'a' + g.rng.below(26));
    } else {
      g.name = pick(g.rng, kWords);
      g.name += u'.';
      g.name += pick(g.rng, kWords);
      g.name += u'.';
      appendNumber(g.name, g.rng.between(1, 9));
    }
    makeUnique(g.name, taken);
    beginRealKey(g, g.name);
    addRealValues(g, g.rng.between(1, 3));
    if (g.rng.chance(400)) {
      makePath(g.rng, g.text, true);
      g.text += u",0";
      defaultOnlyKey(g, u"DefaultIcon", 2, g.text);
    }
    if (g.rng.chance(500)) {
      beginRealKey(g, u"shell");
      beginRealKey(g, u"open");
      makePath(g.rng, g.text, false);
      g.text += u" \"%1\"";
      defaultOnlyKey(g, u"command", 1, g.text);
      twinEndKey(g);
      twinEndKey(g);
    }
    twinEndKey(g);
  }
}

// `count` services as in SYSTEM, about 3 keys and 14 values each.
void services(Generator& g, std::uint64_t count) {
  beginRealKey(g, u"Services");
  std::unordered_set<std::u16string> taken;
  for (std::uint64_t i = 0; i < count; ++i) {
    makeName(g.rng, g.name);
    makeUnique(g.name, taken);
    beginRealKey(g, g.name);
    addDword(g, u"Type", g.rng.chance(500) ? 1 : 16);
    addDword(g, u"Start", static_cast<std::uint32_t>(g.rng.below(5)));
    addDword(g, u"ErrorControl", static_cast<std::uint32_t>(g.rng.below(2)));
    makePath(g.rng, g.text, true);
    addText(g, u"ImagePath", 2, g.text);
    makeText(g.rng, g.text, 8, 40);
    addText(g, u"DisplayName", 1, g.text);
    g.text = u"@%SystemRoot%\\system32\\";
    g.text += pick(g.rng, kWords);
    g.text += u".dll,-1";
    addText(g, u"Description", 1, g.text);
    addText(g, u"ObjectName", 1, g.rng.chance(500) ? u"LocalSystem" : u"NT AUTHORITY\\LocalService");
    if (g.rng.chance(400)) {
      multiText(g, g.rng.between(1, 3));
      store(g, u"DependOnService", 7);
    }
    randomBytes(g.rng, g.data, 20 + 8 * g.rng.below(4));
    store(g, u"FailureActions", 3);
    addRealValues(g, g.rng.between(0, 5));
    beginRealKey(g, u"Parameters");
    addRealValues(g, g.rng.between(1, 8));
    twinEndKey(g);
    if (g.rng.chance(300)) {
      beginRealKey(g, u"Security");
      randomBytes(g.rng, g.data, g.rng.between(100, 240));
      store(g, u"Security", 3);
      twinEndKey(g);
    }
    beginRealKey(g, u"Enum");
    addText(g, u"0", 1, u"Root\\LEGACY_DEVICE\\0000");
    addDword(g, u"Count", 1);
    addDword(g, u"NextInstance", 1);
    twinEndKey(g);
    twinEndKey(g);
  }
  twinEndKey(g);
}

// One key holding `count` values named by file paths, as SharedDLLs and the installer's folders.
void pathValues(Generator& g, std::u16string_view name, std::uint64_t count, bool counts) {
  beginRealKey(g, name);
  std::unordered_set<std::u16string> taken;
  for (std::uint64_t i = 0; i < count; ++i) {
    makePath(g.rng, g.name, false);
    makeUnique(g.name, taken);
    if (counts) {
      addDword(g, g.name, static_cast<std::uint32_t>(g.rng.between(1, 9)));
    } else {
      addText(g, g.name, 1, u"");
    }
  }
  twinEndKey(g);
}

// `count` chains of single keys, each 24 to 40 deep, with a value or two at each level.
void deepChains(Generator& g, std::uint64_t count) {
  beginRealKey(g, u"Policies");
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t depth = g.rng.between(24, 40);
    for (std::size_t level = 0; level < depth; ++level) {
      g.name = pick(g.rng, kWords);
      appendNumber(g.name, i);
      beginRealKey(g, g.name);
      addRealValues(g, g.rng.between(1, 2));
    }
    for (std::size_t level = 0; level < depth; ++level) twinEndKey(g);
  }
  twinEndKey(g);
}

void buildRealLike(Generator& g, double scale) {
  const auto scaled = [scale](double n) { return std::max<std::uint64_t>(static_cast<std::uint64_t>(n * scale + 0.5), 1); };
  g.bigEvery = std::max<std::uint64_t>(scaled(300'000) / scaled(150), 1);
  const std::uint64_t classIdCount = scaled(10'000);
  const std::uint64_t interfaceCount = scaled(12'000);
  const std::uint64_t fileTypeCount = scaled(6'000);
  const std::uint64_t serviceCount = scaled(1'200);
  const std::uint64_t chainCount = scaled(20);
  // Roughly what the fixed shapes above take; the random bulk makes up the rest.
  const std::uint64_t fixed = classIdCount * 3 + interfaceCount * 3 + fileTypeCount * 2 + serviceCount * 3 + chainCount * 32;
  const std::uint64_t bulk = std::max<std::uint64_t>(scaled(300'000), fixed + 100) - fixed;

  beginRealKey(g, {});
  beginRealKey(g, u"Classes");
  fileTypes(g, fileTypeCount);
  classIds(g, classIdCount);
  interfaces(g, interfaceCount);
  twinEndKey(g);

  beginRealKey(g, u"ControlSet001");
  services(g, serviceCount);
  realSubtree(g, 2, bulk * 15 / 100);
  twinEndKey(g);

  beginRealKey(g, u"Microsoft");
  if (g.software) {
    // Microsoft\Windows NT\CurrentVersion makes the hive a SOFTWARE hive to an evidence folder's
    // search; no random number is drawn for it, so the rest of the hive is as without it.
    hivebuild::beginKey(g.writer, u"Windows NT");
    hivebuild::beginKey(g.writer, u"CurrentVersion");
    addText(g, u"ProductName", 1, u"Windows 10 Pro");
    hivebuild::endKey(g.writer);
    hivebuild::endKey(g.writer);
  }
  realSubtree(g, 1, bulk * 55 / 100);
  twinEndKey(g);

  beginRealKey(g, u"Vendors");
  realSubtree(g, 1, bulk - bulk * 15 / 100 - bulk * 55 / 100);
  twinEndKey(g);

  beginRealKey(g, u"Installer");
  pathValues(g, u"SharedDLLs", scaled(3'000), true);
  pathValues(g, u"Folders", scaled(5'000), false);
  twinEndKey(g);

  deepChains(g, chainCount);
}

// The whole hive of g.profile at `scale`; `g` keeps the counts.
hivebuild::BuiltHive buildBig(Generator& g, double scale) {
  hivebuild::BuildOptions options;
  options.riLeafSize = kRiLeafSize;
  options.recordLayout = false;
  hivebuild::beginHive(g.writer, options, static_cast<std::size_t>(scale * 190e6) + (16u << 20));
  if (g.profile == Profile::Real) {
    g.rng.state = 0x6B657374'7265616Cull;
    buildRealLike(g, scale);
  } else {
    buildLarge(g, scale);
  }
  return hivebuild::finishHive(g.writer);
}

std::uint32_t medianDataSize(std::vector<std::uint32_t>& sizes) {
  if (sizes.empty()) return 0;
  const auto middle = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
  std::nth_element(sizes.begin(), middle, sizes.end());
  return *middle;
}

std::string typeMix(const Generator& g) {
  std::string out;
  for (const auto& [type, count] : g.typeCounts) {
    char item[64];
    std::snprintf(item, sizeof item, "%s%u %.1f%%", out.empty() ? "" : ", ", type,
                  100.0 * static_cast<double>(count) / static_cast<double>(g.values));
    out += item;
  }
  return out;
}

bool write(const std::string& path, const std::vector<std::byte>& bytes) {
  if (hivebuild::writeFile(path, bytes)) return true;
  std::fprintf(stderr, "make_big_hive: cannot write %s\n", path.c_str());
  return false;
}

// The dirty hive and its logs beside `out` (see the top of the file); prints what it wrote.
bool writeDirty(const std::string& out, const std::vector<std::byte>& before, Profile profile, double scale) {
  Generator g;
  g.profile = profile;
  g.variant = true;
  const hivebuild::BuiltHive after = buildBig(g, scale);
  std::vector<logbuild::Page> pages = logbuild::changedPages(before, after.bytes);
  std::size_t changed = 0;
  for (const logbuild::Page& page : pages) changed += page.bytes.size();
  constexpr std::uint32_t kSequence = 40;
  const auto binsSize = static_cast<std::uint32_t>(after.bytes.size() - hivebuild::kBinsStart);
  const std::size_t half = pages.size() / 2;
  logbuild::Entry earlier{.sequence = kSequence, .binsSize = binsSize};
  earlier.pages.assign(pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(half));
  logbuild::Entry later{.sequence = kSequence + 1, .binsSize = binsSize};
  later.pages.assign(pages.begin() + static_cast<std::ptrdiff_t>(half), pages.end());
  pages.clear();
  if (!write(out, logbuild::dirtyPrimary(before, kSequence)) ||
      !write(out + ".LOG2", logbuild::newFormatLog(before, kSequence, std::span(&earlier, 1))) ||
      !write(out + ".LOG1", logbuild::newFormatLog(before, kSequence + 1, std::span(&later, 1))) ||
      !write(out + ".recovered", after.bytes)) {
    return false;
  }
  std::printf("%s: dirty, its logs rewrite %zu of %zu pages (%.1f%%); %s.recovered: the hive they lead to\n",
              out.c_str(), changed / logbuild::kPage, binsSize / logbuild::kPage,
              100.0 * static_cast<double>(changed) / binsSize, out.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // After OUT and the scale: a profile name, "dirty", or both in that order.
  Profile profile = Profile::Large;
  bool dirty = false;
  bool twin = false;
  bool software = false;
  bool usage = argc < 2 || argc > 5;
  for (int i = 3; i < argc && !usage; ++i) {
    if (i == 3 && std::strcmp(argv[i], "large") == 0) {
      profile = Profile::Large;
    } else if (i == 3 && std::strcmp(argv[i], "real") == 0) {
      profile = Profile::Real;
    } else if (i == argc - 1 && std::strcmp(argv[i], "dirty") == 0) {
      dirty = true;
    } else if (i == argc - 1 && std::strcmp(argv[i], "twin") == 0) {
      twin = true;
    } else if (i == argc - 1 && std::strcmp(argv[i], "software") == 0) {
      software = true;
    } else {
      usage = true;
    }
  }
  if (usage) {
    std::fputs("usage: make_big_hive OUT [scale [large|real] [dirty|twin|software]]\n", stderr);
    return 2;
  }
  double scale = 1.0;
  if (argc >= 3) {
    const char* end = argv[2] + std::strlen(argv[2]);
    const auto parsed = std::from_chars(argv[2], end, scale);
    if (parsed.ec != std::errc{} || parsed.ptr != end || !(scale > 0.0) || scale > 20.0) {
      std::fprintf(stderr, "make_big_hive: bad scale %s\n", argv[2]);
      return 2;
    }
  }
  const auto started = std::chrono::steady_clock::now();
  Generator g;
  g.profile = profile;
  g.twin = twin;
  g.software = software;
  const hivebuild::BuiltHive hive = buildBig(g, scale);
  const double buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (dirty) return writeDirty(argv[1], hive.bytes, profile, scale) ? 0 : 1;
  if (!write(argv[1], hive.bytes)) return 1;
  std::printf("%s: %llu keys, %llu values (%llu big data), median data %u bytes, %zu bytes, built in %.2f s\n",
              argv[1], static_cast<unsigned long long>(g.keys), static_cast<unsigned long long>(g.values),
              static_cast<unsigned long long>(g.bigValues), medianDataSize(g.dataSizes), hive.bytes.size(),
              buildSeconds);
  std::printf("%s: value types by count: %s\n", argv[1], typeMix(g).c_str());
  return 0;
}
