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
    // As the front end sets it: the JSON listing is UTF-8 bytes.
    listing.writer.encoding = options.jsonLines ? OutputEncoding::Utf8 : OutputEncoding::Utf16;
    if (options.includeDeleted) findDeletedRecords(listing.source);
    listKey(listing, std::u16string(path));
    return toUtf8(listing.writer.memory);
  }
};
