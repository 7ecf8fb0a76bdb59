#pragma once
// The sink of every text: console (UTF-16), redirected stream (narrow code page) or output file (UTF-16LE).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "output/listing_bytes.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/thread.h"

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
};

/// Hands full buffers of listing bytes to the OS on a thread of its own, so that the next buffer
/// is composed while the last one is copied by the OS. One buffer is in flight at a time, so
/// bytes reach the OS in order. Its one job: a range of bytes, to the file or to standard output.
struct BackgroundWrite {
  OsThread thread;
  bool started = false;  ///< the thread runs (joined when this ends)
  bool refused = false;  ///< the system gave no thread: every range is written by the caller
  std::mutex mutex;
  std::condition_variable changed;
  ByteBuffer bytes;  ///< the bytes in flight, from `from` to `end`
  std::size_t from = 0;
  std::size_t end = 0;
  bool toFile = false;  ///< to `file`, otherwise to standard output
  OsFile file;
  bool busy = false;  ///< a range is being written
  bool stop = false;
  /// A file write failed: nothing more is handed to the file, and closing it reports the failure.
  /// Set by whichever thread wrote, read by the run between hand-overs.
  std::atomic<bool> failed{false};
  BackgroundWrite() = default;
  BackgroundWrite(const BackgroundWrite&) = delete;
  BackgroundWrite& operator=(const BackgroundWrite&) = delete;
  ~BackgroundWrite();  ///< finishes what is in flight, then ends the thread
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
  ListingBytes pending;         ///< bytes not yet handed to the OS (the file, or redirected stdout)
  std::u16string memory;        ///< SinkKind::Memory: every line followed by "\n"
  std::u16string capturedStdout;  ///< StreamKind::Captured
  std::u16string capturedStderr;
  std::string consoleBytes;     ///< scratch for redirected stdout texts
  std::string consoleUtf8;      ///< UTF-8 listing bytes not yet shown on the console
  std::unique_ptr<BackgroundWrite> background;  ///< its thread starts with the first full buffer
  OutputEncoding encoding = OutputEncoding::Utf16;  ///< set before the output file is attached
  bool binaryStdout = false;                        ///< standard output was switched to write bytes as they are
  /// A small listing (a small hive's): its buffers grow from small to what they hold, and are
  /// handed over in smaller pieces, rather than each taking a large page or two at once.
  bool smallBuffers = false;
  /// A listing character to redirected standard output came out as the code page's default
  /// character, so that the output is no exact copy.
  std::atomic<bool> narrowDefaulted{false};
};

/// Records the console facts; the first thing a run does.
void captureConsole(OutputWriter& writer);

/// Writes `text` (and a line feed with LineEnd::Append) to standard output or standard error.
void writeConsole(OutputWriter& writer, std::u16string_view text, LineEnd end, StdStream stream);

/// The encoding of the listing's bytes for this writer, as it stands (the output file attached,
/// or not): chosen once, before the listing starts.
[[nodiscard]] ByteEncoding listingEncodingOf(OutputWriter& writer);

/// Whether listing bytes for this writer are best handed over in large buffers (a file or a
/// redirected stream); otherwise (a console) each key's lines go as soon as they are composed.
[[nodiscard]] bool takesLargeBuffers(const OutputWriter& writer);

/// Writes `bytes` from `from` on, composed in listingEncodingOf(writer), after everything written
/// before. A long range is handed over as it is rather than copied, so the buffer may come back
/// swapped; it comes back empty.
void writeListing(OutputWriter& writer, ListingBytes& bytes, std::size_t from = 0);

/// Hands buffered listing bytes to the OS.
void flushOutput(OutputWriter& writer);

/// Starts writing listing lines to `file` (writes the byte-order mark, except in Utf8).
void attachOutputFile(OutputWriter& writer, OsFile file);

/// Flushes and closes the output file. Returns false when any write or the close failed.
[[nodiscard]] bool closeOutputFile(OutputWriter& writer);
