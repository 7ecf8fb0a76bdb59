// A hive image listed by the walk into memory, for tests that compare whole listings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "listing/context.h"
#include "listing/walk.h"
#include "registry/source.h"
#include "text/utf.h"

struct Listing {
  std::vector<std::byte> image;
  ListingOptions options;
  RegistrySource source;
  OutputWriter writer;
  ListingContext listing;

  explicit Listing(std::vector<std::byte> bytes, std::int64_t localOffset = 0)
      : image(std::move(bytes)), listing{.options = options, .source = source, .writer = writer, .localOffset = localOffset, .progress = {}, .blockWritten = false} {
    EXPECT_EQ(openHiveImage(listing.source, image), ERROR_SUCCESS);
    options.rootName = u"HKEY_HIVE";
    listing.writer.sink = SinkKind::Memory;
    listing.writer.stdoutKind = listing.writer.stderrKind = StreamKind::Captured;
  }
  ~Listing() { closeHive(listing.source); }

  // The output of this call alone; successive calls continue one run (an empty line between
  // blocks). The deleted records are looked for when the options ask for them.
  std::string list(std::u16string_view path) {
    listing.writer.memory.clear();
    prepareWriter(listing.writer, options);
    if (options.includeDeleted) findDeletedRecords(listing.source);
    listKey(listing, std::u16string(path));
    return toUtf8(listing.writer.memory);
  }
};

// What "/u" adds, removed again: what is left is the listing without "/u". Deleted records and
// those found in damaged parts are marked alike, each by its own word.
inline bool startsWithMark(std::string_view line, std::string_view suffix) {
  for (const std::string_view mark : {"<Deleted>", "<Damaged>"}) {
    if (line.size() >= mark.size() + suffix.size() && line.substr(0, mark.size()) == mark &&
        line.substr(mark.size(), suffix.size()) == suffix) {
      return true;
    }
  }
  return false;
}

/// Key names only: removes the lines that end in " <Deleted>" or " <Damaged>".
inline std::string withoutMarkedNames(const std::string& listing) {
  std::string out;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find('\n', at);
    const std::string_view line = std::string_view(listing).substr(at, end - at + 1);
    at = end + 1;
    const bool marked = line.size() >= 11 && line[line.size() - 11] == ' ' &&
                        startsWithMark(line.substr(line.size() - 10), "\n");
    if (!marked) out += line;
  }
  return out;
}

/// Removes every block whose second line is "<Deleted>" or "<Damaged>", and every value line that
/// starts with "<Deleted> " or "<Damaged> " with the lines that continue it. Blocks are separated
/// by one empty line.
inline std::string withoutMarked(const std::string& listing) {
  std::vector<std::string_view> blocks;
  const std::string_view all = listing;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find("\n\n[", start);
    end = end == std::string::npos ? all.size() : end + 1;
    blocks.push_back(all.substr(start, end - start));
    start = end == all.size() ? end : end + 1;
  }
  std::string out;
  for (const std::string_view block : blocks) {
    const std::size_t firstEnd = block.find('\n');
    if (startsWithMark(block.substr(firstEnd + 1), "\n")) continue;
    if (!out.empty()) out += "\n";
    bool skipping = false;
    for (std::size_t at = 0; at < block.size();) {
      const std::size_t end = block.find('\n', at);
      const std::string_view line = block.substr(at, end - at + 1);
      at = end + 1;
      if (startsWithMark(line, " ")) {
        skipping = true;
        continue;
      }
      if (skipping && line[0] == '\t') continue;
      skipping = false;
      out += line;
    }
  }
  return out;
}
