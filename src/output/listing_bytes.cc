#include "output/listing_bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/text_codec.h"
#include "text/utf.h"
#include "text/simd_units.h"
#include "text/unit_scan.h"

namespace {

// A buffer of listing bytes is at least one large page.
constexpr std::size_t kMinByteBuffer = std::size_t{2} << 20;
constexpr std::size_t kMinSmallBuffer = std::size_t{64} << 10;
// Text is converted once this much of it is held: enough to make a call's cost small, little
// enough to be still in the core's cache. A code page other than UTF-8 is converted by the
// platform, whose cost per call wants larger pieces.
constexpr std::size_t kConvertUnits = 1u << 15;
constexpr std::size_t kConvertNarrowUnits = 1u << 18;

// One code unit as UTF-16LE, a line feed as CR LF, as a wide text stream writes it on Windows.
inline char* putUnit(char* p, char16_t c) {
  if (c == u'\n') {
    std::memcpy(p, "\r\0\n\0", 4);
    return p + 4;
  }
  *p++ = static_cast<char>(c & 0xFF);
  *p++ = static_cast<char>(c >> 8);
  return p;
}

// Copies `text` as UTF-16LE with every line feed written as CR LF. On a little-endian machine
// sixteen units are stored at a time while a mask of their line feeds is made; for each line feed
// in it CR LF is stored in its place and the units after it again, one unit further on. `p` has
// room for the worst case (every unit a line feed, 4 bytes each), so a step's 32 bytes always
// fit: while sixteen units are left to read, at most 4 bytes a unit have been written.
char* putUtf16leLines(char* p, std::u16string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if constexpr (kLittleEndian) {
    const char16_t* src = text.data();
    while (i + 16 <= n) {
      Units8 low;
      Units8 high;
      std::memcpy(&low, src + i, sizeof low);
      std::memcpy(&high, src + i + 8, sizeof high);
      std::memcpy(p, &low, sizeof low);
      std::memcpy(p + 16, &high, sizeof high);
      unsigned lineFeeds = matchMask16(low, high, u'\n');
      std::size_t placed = 0;  // units of the step before `p`
      while (lineFeeds != 0) {
        const auto at = static_cast<std::size_t>(std::countr_zero(lineFeeds));
        lineFeeds &= lineFeeds - 1;
        p += (at - placed) * 2;
        std::memcpy(p, "\r\0\n\0", 4);
        p += 4;
        placed = at + 1;
        // The rest of the step again, one unit on; whole 32 bytes while sixteen units are there.
        const std::size_t rest = i + placed + 16 <= n ? 16 : 16 - placed;
        std::memcpy(p, src + i + placed, rest * 2);
      }
      p += (16 - placed) * 2;
      i += 16;
    }
  }
  for (; i < n; ++i) p = putUnit(p, text[i]);
  return p;
}

void convertText(ListingBytes& out) {
  const std::u16string_view text = out.text;
  if (text.empty()) return;
  char* at = nullptr;
  switch (out.encoding.kind) {
    case ListingEncoding::Units:
      reserveListingBytes(out, text.size() * sizeof(char16_t));
      std::memcpy(out.storage.data() + out.size, text.data(), text.size() * sizeof(char16_t));
      out.size += text.size() * sizeof(char16_t);
      break;
    case ListingEncoding::Utf16le: {
      reserveListingBytes(out, text.size() * 4);  // every unit a line feed at worst
      at = out.storage.data() + out.size;
      char* p = at;
      std::size_t from = 0;
      for (const std::size_t bare : out.bareLineFeeds) {
        if (bare < from || bare >= text.size() || text[bare] != u'\n') continue;
        p = putUtf16leLines(p, text.substr(from, bare - from));
        std::memcpy(p, "\n\0", 2);
        p += 2;
        from = bare + 1;
      }
      p = putUtf16leLines(p, text.substr(from));
      out.size += static_cast<std::size_t>(p - at);
      break;
    }
    case ListingEncoding::Utf8:
      reserveListingBytes(out, text.size() * kMaxUtf8PerUnit);
      at = out.storage.data() + out.size;
      out.size += static_cast<std::size_t>(putUtf8(at, text) - at);
      break;
    case ListingEncoding::Narrow: {
      std::string bytes;
      if (appendNarrow(text, out.encoding.codePage, bytes) && out.encoding.defaulted != nullptr) {
        out.encoding.defaulted->store(true, std::memory_order_relaxed);
      }
      reserveListingBytes(out, bytes.size());
      std::memcpy(out.storage.data() + out.size, bytes.data(), bytes.size());
      out.size += bytes.size();
      break;
    }
  }
  out.text.clear();
  out.bareLineFeeds.clear();
}

}  // namespace

void markBareLineFeeds(ListingBytes& out, std::size_t from, std::size_t end) {
  if (out.encoding.kind != ListingEncoding::Utf16le) return;
  const std::u16string_view text(out.text);
  for (std::size_t at = text.find(u'\n', from); at < end && at != std::u16string_view::npos; at = text.find(u'\n', at + 1)) {
    out.bareLineFeeds.push_back(at);
  }
}

void cutListingText(ListingBytes& out, std::size_t size) {
  out.text.resize(size);
  std::vector<std::size_t>& marks = out.bareLineFeeds;
  while (!marks.empty() && marks.back() >= size) marks.pop_back();
}

void reserveListingBytes(ListingBytes& out, std::size_t bytes) {
  ByteBuffer& buffer = out.storage;
  if (buffer.capacity - out.size >= bytes) return;
  // At least a large page: the buffer is made once and kept, and on a large page it is present
  // after one fault.
  const std::size_t least = out.smallBlocks ? kMinSmallBuffer : kMinByteBuffer;
  const std::size_t capacity = std::max({out.size + bytes, buffer.capacity + buffer.capacity / 2, least});
  std::unique_ptr<std::byte[], BlockRelease> grown(allocateBlock(capacity), BlockRelease{capacity});
  if (grown == nullptr) outOfMemory();
  if (out.size != 0) std::memcpy(grown.get(), buffer.block.get(), out.size);
  buffer.block = std::move(grown);
  buffer.capacity = capacity;
}

void appendListingText(ListingBytes& out, std::u16string_view text) {
  out.text.append(text);
  listingTextAdded(out);
}

void listingTextAdded(ListingBytes& out) {
  const std::size_t enough = out.encoding.kind == ListingEncoding::Narrow ? kConvertNarrowUnits : kConvertUnits;
  if (out.text.size() >= enough) convertText(out);
}

void appendListingBytes(ListingBytes& out, std::string_view bytes) {
  convertText(out);  // what came before goes first
  if (bytes.empty()) return;  // a buffer that never held bytes has no storage to copy into
  reserveListingBytes(out, bytes.size());
  std::memcpy(out.storage.data() + out.size, bytes.data(), bytes.size());
  out.size += bytes.size();
}

void settleListingBytes(ListingBytes& out) { convertText(out); }

std::size_t lineFeedBytes(const ByteEncoding& encoding) {
  switch (encoding.kind) {
    case ListingEncoding::Units: return sizeof(char16_t);
    case ListingEncoding::Utf16le: return 4;
    case ListingEncoding::Utf8:
    case ListingEncoding::Narrow: return 1;
  }
  return 1;
}
