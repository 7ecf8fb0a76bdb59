#pragma once
// The sink of every text: console (UTF-16), redirected stream (narrow code page) or output file (UTF-16LE).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/memory.h"

/// Whether writeConsole ends the text with a line feed.
enum class LineEnd : std::uint8_t { None, Append };

/// Where the texts of a standard stream go.
enum class StreamKind : std::uint8_t {
  Redirected,  ///< a file or a pipe: converted to the narrow code page
  Console,     ///< written to the console as UTF-16
  Captured,    ///< kept in the writer's captured text (tests)
};

enum class SinkKind : std::uint8_t {
  Standard,  ///< listing lines go to standard output
  File,      ///< listing lines go to the output file
  Memory,    ///< listing lines are kept in `memory` (tests)
  Discard,   ///< listing lines are dropped (fuzzing)
  Collect,   ///< listing lines and bytes are kept in `pending` and `pendingBytes`, never written:
             ///< a thread composing part of a listing that another thread writes
};

/// Room for bytes that is never cleared first: a buffer of listing bytes converted elsewhere,
/// rewritten whole each time. Its megabytes come straight from the OS, on large pages where it
/// offers them: touched one small page at a time, each fault costs more than the bytes it holds.
struct ByteBuffer {
  std::unique_ptr<std::byte[], BlockRelease> block;
  std::size_t capacity = 0;
  [[nodiscard]] char* data() const { return reinterpret_cast<char*>(block.get()); }
};

/// Converts full buffers of listing text and hands the bytes to the OS on a thread of its own,
/// so that the next buffer is composed while the last one is converted and copied by the OS (on
/// big listings that costs as much as composing). One buffer is in flight at a time, so bytes
/// reach the OS in order.
struct BackgroundWrite {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::u16string text;    ///< the text in flight
  bool toFile = false;    ///< UTF-16LE to `file`, otherwise the narrow code page to standard output
  OsFile file;
  std::uint32_t narrowCodePage = 0;
  std::string bytes;      ///< the thread's own conversion buffer; with `utf8`, the bytes in flight
  bool utf8 = false;      ///< `bytes` holds UTF-8 listing bytes, written as they are
  bool encoded = false;   ///< `encodedBytes` from `encodedFrom` to `encodedEnd` is in flight, as it is
  ByteBuffer encodedBytes;
  std::size_t encodedFrom = 0;
  std::size_t encodedEnd = 0;
  bool busy = false;      ///< `text` is being written
  bool stop = false;
  /// A file write failed: nothing more is handed to the file, and closing it reports the failure.
  /// Set by whichever thread wrote, read by the run between hand-overs.
  std::atomic<bool> failed{false};
  BackgroundWrite() = default;
  BackgroundWrite(const BackgroundWrite&) = delete;
  BackgroundWrite& operator=(const BackgroundWrite&) = delete;
  ~BackgroundWrite();     ///< finishes what is in flight, then ends the thread
};

/// What the listing is written as.
enum class OutputEncoding : std::uint8_t {
  Utf16,  ///< listing lines in UTF-16: the file in UTF-16LE, a redirected stream in the narrow code page
  Utf8,   ///< listing bytes in UTF-8 (JSON Lines): the file and a redirected stream get them as they
          ///< are (no byte-order mark, LF line ends); a console shows them as text
};

struct OutputWriter {
  StreamKind stdoutKind = StreamKind::Redirected;
  StreamKind stderrKind = StreamKind::Redirected;
  std::int32_t consoleWidth = 80;
  std::uint32_t narrowCodePage = 0;
  std::uint32_t consoleCodePage = 0;  ///< console output code page, for the language choice

  SinkKind sink = SinkKind::Standard;
  OsFile fileStream;
  std::u16string pending;       ///< listing text not yet handed over (file, or redirected stdout)
  std::u16string memory;        ///< SinkKind::Memory: every line followed by "\n"
  std::u16string capturedStdout;  ///< StreamKind::Captured
  std::u16string capturedStderr;
  std::string consoleBytes;     ///< scratch for redirected stdout texts while a file is open
  std::unique_ptr<BackgroundWrite> background;  ///< its thread starts with the first full buffer
  OutputEncoding encoding = OutputEncoding::Utf16;  ///< set before the output file is attached
  std::string pendingBytes;                         ///< Utf8: listing bytes not yet handed over
  bool binaryStdout = false;                        ///< standard output was switched to write bytes as they are
};

/// Records the console facts; the first thing a run does.
void captureConsole(OutputWriter& writer);

/// Writes `text` (and a line feed with LineEnd::Append) to standard output or standard error.
void writeConsole(OutputWriter& writer, std::u16string_view text, LineEnd end, StdStream stream);

/// Writes one listing line; the line end is added.
void writeLine(OutputWriter& writer, std::u16string_view text);

/// Writes listing bytes that are already UTF-8 (Utf8 encoding only); nothing is added. A console
/// is written to at each line end.
void writeBytes(OutputWriter& writer, std::string_view bytes);

/// Writes listing text composed elsewhere: whole lines, each ending in a line feed (or, in Utf8,
/// `bytes`). A long text is handed over as it is rather than copied, so the buffers may come back
/// swapped; both are left empty.
void writeComposed(OutputWriter& writer, std::u16string& lines, std::string& bytes);

/// What a thread composing listing text can turn it into, there and then, so that the writer has
/// only to hand the bytes to the OS: what the writer would make of the text itself.
enum class ListingBytes : std::uint8_t {
  None,          ///< the writer converts the text itself (a console, another code page, tests)
  Utf16leLines,  ///< the output file: UTF-16LE, each line feed as CR LF
  Utf8,          ///< redirected standard output in UTF-8
};

/// What listing text for `writer` can be turned into elsewhere; None in the UTF-8 (JSON) mode,
/// whose listing is bytes already.
[[nodiscard]] ListingBytes listingBytesOf(const OutputWriter& writer);

/// Puts `text` as `kind` at `out.data[at]` on, keeping the bytes before `at`, with room made as
/// needed; returns where the bytes end.
std::size_t putListingBytes(ListingBytes kind, std::u16string_view text, ByteBuffer& out, std::size_t at);

/// Writes bytes `from` to `end` of `bytes`, made by putListingBytes for this writer's
/// listingBytesOf, after everything written before. The buffer comes back swapped.
void writeListingBytes(OutputWriter& writer, ByteBuffer& bytes, std::size_t from, std::size_t end);

/// Hands buffered listing bytes to the OS.
void flushOutput(OutputWriter& writer);

/// Starts writing listing lines to `file` (writes the byte-order mark, except in Utf8).
void attachOutputFile(OutputWriter& writer, OsFile file);

/// Flushes and closes the output file. Returns false when any write or the close failed.
[[nodiscard]] bool closeOutputFile(OutputWriter& writer);
