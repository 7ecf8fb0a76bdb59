#pragma once
// The ways disks and copies damage a hive, applied to a copy of the fuzz input: a bin header hit,
// a page zeroed, a record's signature broken, a value's data length wrong, the file cut short.
// Which one, and where, follows from the input's bytes, so that a finding replays exactly. The
// places are found the way a hive lays them out: bins from 4096 on, each "hbin" with its size at
// offset 8; cells after a bin's 32-byte header, each a signed size (negative: in use) and its
// payload, whose first two bytes are a record's signature. Header-only, as the fuzz build has no
// test support library.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace hivedamage {

enum class Kind : std::uint8_t {
  Bytes,            ///< four bytes changed anywhere: damage of no known kind
  BinSignature,     ///< a bin's signature hit (its cells intact: healed)
  BinSize,          ///< a bin's size grown from its own to 0x7000
  BinAndFirstCell,  ///< a bin's signature and its first cell's size hit
  ZeroedPage,       ///< a 4096-byte page of the bins zeroed
  RecordSignature,  ///< an in-use key or value record's signature broken
  DataLength,       ///< an in-use value record's data length grown
  Cut,              ///< the file cut short inside its bins
};
inline constexpr unsigned kKinds = 8;

constexpr std::size_t kBinsStart = 4096;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kBinHeader = 32;

inline std::uint32_t loadU32(std::span<const std::byte> b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

inline void storeU32(std::span<std::byte> b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::byte>(v >> (8 * i));
}

inline bool hasText(std::span<const std::byte> b, std::size_t at, const char* text, std::size_t n) {
  return at + n <= b.size() && std::memcmp(b.data() + at, text, n) == 0;
}

// FNV-1a over the input: the choice of damage and of its place.
inline std::uint64_t hashOf(std::span<const std::byte> b) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::byte x : b) h = (h ^ std::to_integer<std::uint64_t>(x)) * 1099511628211ull;
  return h;
}

struct Bin {
  std::size_t at;
  std::size_t size;
};

// The bins as they chain from 4096, up to the first that is not one.
inline std::vector<Bin> binsOf(std::span<const std::byte> b) {
  std::vector<Bin> bins;
  for (std::size_t at = kBinsStart; hasText(b, at, "hbin", 4) && at + kBinHeader <= b.size();) {
    const std::size_t size = loadU32(b, at + 8);
    if (size < kPage || size % kPage != 0 || size > b.size() - at) break;
    bins.push_back({at, size});
    at += size;
  }
  return bins;
}

// Offsets of the in-use cells of `bins` whose payload starts with `sig` ("nk", "vk"), or either.
inline std::vector<std::size_t> recordsOf(std::span<const std::byte> b, const std::vector<Bin>& bins, bool keys,
                                          bool values) {
  std::vector<std::size_t> cells;
  for (const Bin& bin : bins) {
    for (std::size_t at = bin.at + kBinHeader; at + 8 <= bin.at + bin.size;) {
      const auto size = static_cast<std::int32_t>(loadU32(b, at));
      if (size == 0 || size == INT32_MIN) break;
      const std::size_t length = size < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(size))
                                          : static_cast<std::size_t>(size);
      if (length < 8 || length % 8 != 0 || length > bin.at + bin.size - at) break;
      if (size < 0 && ((keys && hasText(b, at + 4, "nk", 2)) || (values && hasText(b, at + 4, "vk", 2)))) {
        cells.push_back(at);
      }
      at += length;
    }
  }
  return cells;
}

/// A copy of `input` damaged as `kind` says at a place `pick` chooses; the copy is the input itself
/// when it has no such place (no bins, no such record).
inline std::vector<std::byte> damaged(std::span<const std::byte> input, Kind kind, std::uint64_t pick) {
  std::vector<std::byte> out(input.begin(), input.end());
  const std::span<std::byte> b(out);
  const std::vector<Bin> bins = binsOf(input);
  switch (kind) {
    case Kind::Bytes:
      if (out.empty()) break;
      for (std::size_t at = static_cast<std::size_t>(pick % out.size()), step = 0; step < 4;
           ++step, at = (at * 7 + 4099) % out.size()) {
        out[at] ^= std::byte{0x5A};
      }
      break;
    case Kind::BinSignature:
    case Kind::BinSize:
    case Kind::BinAndFirstCell: {
      if (bins.empty()) break;
      const Bin& bin = bins[pick % bins.size()];
      if (kind == Kind::BinSize) {
        storeU32(b, bin.at + 8, 0x7000);
        break;
      }
      out[bin.at + 3] ^= std::byte{0x20};  // "hbiN"
      if (kind == Kind::BinAndFirstCell && bin.at + kBinHeader + 4 <= out.size()) {
        storeU32(b, bin.at + kBinHeader, loadU32(b, bin.at + kBinHeader) ^ 0x00010000u);
      }
      break;
    }
    case Kind::ZeroedPage: {
      if (bins.empty()) break;
      const std::size_t end = bins.back().at + bins.back().size;
      const std::size_t page = kBinsStart + (pick % ((end - kBinsStart) / kPage)) * kPage;
      std::memset(out.data() + page, 0, kPage);
      break;
    }
    case Kind::RecordSignature:
    case Kind::DataLength: {
      const std::vector<std::size_t> cells = recordsOf(input, bins, kind == Kind::RecordSignature, true);
      if (cells.empty()) break;
      const std::size_t cell = cells[pick % cells.size()];
      if (kind == Kind::RecordSignature) {
        out[cell + 5] ^= std::byte{0x20};  // "nK", "vK"
      } else if (cell + 12 <= out.size()) {
        // The length keeps its inline mark; grown past its data cell, or past four bytes inline.
        const std::uint32_t length = loadU32(b, cell + 8);
        storeU32(b, cell + 8, (length & 0x80000000u) | ((length + 0x1000u) & 0x7FFFFFFFu));
      }
      break;
    }
    case Kind::Cut: {
      if (bins.empty()) break;
      const std::size_t end = bins.back().at + bins.back().size;
      // 4 KiB short of the bins' end, or at a 512-byte step inside them.
      const std::size_t steps = (end - kBinsStart) / 512;
      const std::size_t cut = pick % 2 == 0 ? end - kPage : kBinsStart + ((pick / 2) % steps) * 512;
      out.resize(cut);
      break;
    }
  }
  return out;
}

}  // namespace hivedamage
