// Writes a large deterministic hive for speed and scale measurements:
//   make_big_hive OUT [scale]
// At scale 1 about 300,000 keys and 1,000,000 values (well over 100 MB): names of 5 to 30
// characters, mostly REG_SZ, REG_DWORD and REG_BINARY values, some REG_MULTI_SZ and other types,
// a few big-data values, a few lists of thousands of subkeys (lh leaves under an ri) and keys
// nested up to 10 deep. The same scale always gives the same bytes.
//   make_big_hive OUT scale dirty
// writes instead a dirty hive as a write interrupted on Windows leaves it: OUT is the hive above
// with sequence numbers that differ, OUT.LOG2 and OUT.LOG1 hold two new-format log entries (the
// earlier in LOG2) that change the value data of about one key in seven, in runs of keys, so
// that about 15% of the pages are rewritten; OUT.recovered is the clean hive the logs lead to.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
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

struct Generator {
  Rng rng{0x6B657374'72756E31ull};
  hivebuild::HiveWriter writer;
  std::uint64_t keys = 0;
  std::uint64_t values = 0;
  std::uint64_t bigValues = 0;
  std::uint64_t bigEvery = 0;   // one big-data value every this many keys
  bool variant = false;         // change the data (not its size) of the values of some keys
  std::u16string name;          // scratch buffers, reused for every value
  std::u16string text;
  std::vector<std::byte> data;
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
  vary(g);
  hivebuild::addValue(g.writer, name, type, g.data);
  ++g.values;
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
    vary(g);
    hivebuild::addValue(g.writer, u"Blob", 3, g.data);
    ++g.values;
    ++g.bigValues;
  }
}

std::uint64_t randomTime(Rng& rng) { return kBaseTime + rng.below(365 * 86400) * kSecond; }

void beginKey(Generator& g, std::u16string_view name) {
  std::u16string className;
  if (g.rng.chance(10)) className = u"ConfigData";
  hivebuild::beginKey(g.writer, name, randomTime(g.rng), className);
  ++g.keys;
}

// The current key is open; writes its values and a subtree of `budget` keys below it.
void subtree(Generator& g, int depth, std::uint64_t budget) {
  addValues(g, valueCount(g.rng));
  if (budget == 0) return;
  std::size_t children = static_cast<std::size_t>(std::min<std::uint64_t>(budget, g.rng.between(2, 14)));
  if (depth + 1 >= kMaxDepth) children = static_cast<std::size_t>(budget);
  // Each child gets one key plus a random share of the rest.
  std::vector<std::uint64_t> weights(children);
  std::uint64_t total = 0;
  for (auto& w : weights) total += (w = 1 + g.rng.below(100));
  std::vector<std::uint64_t> sizes(children, 0);
  const std::uint64_t rest = budget - children;
  std::uint64_t given = 0;
  for (std::size_t i = 0; i < children; ++i) given += (sizes[i] = rest * weights[i] / total);
  sizes[0] += rest - given;

  std::unordered_set<std::u16string> taken;
  for (std::size_t i = 0; i < children; ++i) {
    makeName(g.rng, g.name);
    makeUnique(g.name, taken);
    beginKey(g, g.name);
    subtree(g, depth + 1, sizes[i]);
    hivebuild::endKey(g.writer);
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
    hivebuild::endKey(g.writer);
  }
  hivebuild::endKey(g.writer);
}

// The whole hive at `scale`; `g` keeps the counts.
hivebuild::BuiltHive buildBig(Generator& g, double scale) {
  const auto scaled = [scale](double n) { return static_cast<std::uint64_t>(n * scale + 0.5); };
  const auto wideCount = [&](double n) { return std::max<std::uint64_t>(scaled(n), 1500); };

  g.bigEvery = std::max<std::uint64_t>(scaled(300'000) / std::max<std::uint64_t>(scaled(24), 3), 1);
  hivebuild::BuildOptions options;
  options.riLeafSize = kRiLeafSize;
  options.recordLayout = false;
  hivebuild::beginHive(g.writer, options, static_cast<std::size_t>(scale * 190e6) + (16u << 20));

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
  hivebuild::endKey(g.writer);

  beginKey(g, u"Profiles");
  subtree(g, 1, bulk * 25 / 100);
  hivebuild::endKey(g.writer);

  beginKey(g, u"System");
  wideList(g, u"Devices", u"Device", devices);
  subtree(g, 1, bulk - bulk * 55 / 100 - bulk * 25 / 100);
  hivebuild::endKey(g.writer);

  beginKey(g, u"Classes");
  wideList(g, u"Types", u"Type.Handler.", types);
  wideList(g, u"Interfaces", u"Interface", interfaces);
  hivebuild::endKey(g.writer);

  beginKey(g, u"Catalog");
  wideList(g, u"Items", u"Item", items);
  hivebuild::endKey(g.writer);

  return hivebuild::finishHive(g.writer);
}

bool write(const std::string& path, const std::vector<std::byte>& bytes) {
  if (hivebuild::writeFile(path, bytes)) return true;
  std::fprintf(stderr, "make_big_hive: cannot write %s\n", path.c_str());
  return false;
}

// The dirty hive and its logs beside `out` (see the top of the file); prints what it wrote.
bool writeDirty(const std::string& out, const std::vector<std::byte>& before, double scale) {
  Generator g;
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
  const bool dirty = argc == 4 && std::strcmp(argv[3], "dirty") == 0;
  if (argc < 2 || argc > 4 || (argc == 4 && !dirty)) {
    std::fputs("usage: make_big_hive OUT [scale [dirty]]\n", stderr);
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
  const hivebuild::BuiltHive hive = buildBig(g, scale);
  const double buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (dirty) return writeDirty(argv[1], hive.bytes, scale) ? 0 : 1;
  if (!write(argv[1], hive.bytes)) return 1;
  std::printf("%s: %llu keys, %llu values (%llu big data), %zu bytes, built in %.2f s\n", argv[1],
              static_cast<unsigned long long>(g.keys), static_cast<unsigned long long>(g.values),
              static_cast<unsigned long long>(g.bigValues), hive.bytes.size(), buildSeconds);
  return 0;
}
