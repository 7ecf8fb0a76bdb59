#pragma once
// The listing as bytes in the one encoding its run writes: every composer (the walk's, each
// batch thread's) turns its lines into these itself, so that the writer has only to hand them to
// the OS.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory.h"

/// What the listing's bytes are, chosen once per run (listingEncodingOf in output/writer.h).
enum class ListingEncoding : std::uint8_t {
  Units,    ///< UTF-16 code units as held in memory: the console, which shows text, and tests
  Utf16le,  ///< the output file: UTF-16LE, each line feed as CR LF
  Utf8,     ///< JSON Lines anywhere; text to redirected standard output in a UTF-8 code page
  Narrow,   ///< text to redirected standard output in another code page
};

struct ByteEncoding {
  ListingEncoding kind = ListingEncoding::Units;
  std::uint32_t codePage = 0;  ///< Narrow: the code page
  /// Narrow: set (by any composer's thread) once a character came out as the code page's
  /// default character; none where nobody asks.
  std::atomic<bool>* defaulted = nullptr;
};

/// Room for bytes that is never cleared first, rewritten whole each time. Its megabytes come
/// straight from the OS, on large pages where it offers them: touched one small page at a time,
/// each fault costs more than the bytes it holds.
struct ByteBuffer {
  std::unique_ptr<std::byte[], BlockRelease> block;
  std::size_t capacity = 0;
  [[nodiscard]] char* data() const { return reinterpret_cast<char*>(block.get()); }
};

/// Listing bytes composed and not yet written. Buffers move between composers, batches and the
/// writer by swapping `storage`, so that none is copied or grown anew.
struct ListingBytes {
  ByteEncoding encoding;
  ByteBuffer storage;
  std::size_t size = 0;
  /// Lines composed and not yet converted: they are converted in pieces of some size, while
  /// still in the core's cache, and never split between two lines. A composer may compose a
  /// key's lines at its end in place (and cut them off again) before it calls listingTextAdded.
  std::u16string text;
  /// Grown from what it holds rather than to a large page at once: for the composers of which
  /// there are a few per core, each holding a few hundred KB at a time.
  bool smallBlocks = false;
  /// Offsets in `text`, ascending, of line feeds that end no line (a key name's, in a registry
  /// editor file): the output file gets them as they are, without a line end's CR.
  std::vector<std::size_t> bareLineFeeds;
};

/// Appends listing text (whole lines, each ending in a line feed).
void appendListingText(ListingBytes& out, std::u16string_view text);

/// Whole lines were added at the end of `text`: converts them once there are enough.
void listingTextAdded(ListingBytes& out);

/// Appends bytes that are in the buffer's encoding already (JSON Lines: UTF-8), after the text.
void appendListingBytes(ListingBytes& out, std::string_view bytes);

/// Marks the line feeds of `text` in [from, end) as ending no line. Only the output file's
/// encoding tells them apart; elsewhere they are line feeds like any other.
void markBareLineFeeds(ListingBytes& out, std::size_t from, std::size_t end);

/// Cuts `text` back to `size` units, and the marks of what it cuts.
void cutListingText(ListingBytes& out, std::size_t size);

/// Converts all the text; the bytes are complete after it.
void settleListingBytes(ListingBytes& out);

/// Bytes and text (a unit counted as two bytes) not yet written.
[[nodiscard]] inline std::size_t listingBytesHeld(const ListingBytes& out) {
  return out.size + out.text.size() * sizeof(char16_t);
}

/// The size of one line feed in `encoding`: what an empty line adds.
[[nodiscard]] std::size_t lineFeedBytes(const ByteEncoding& encoding);

/// Makes room for at least `bytes` more bytes.
void reserveListingBytes(ListingBytes& out, std::size_t bytes);
