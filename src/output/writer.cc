#include "output/writer.h"

#include <algorithm>
#include <span>

#include "platform/console.h"
#include "platform/text_codec.h"
#include "text/utf.h"

namespace {

// Listing bytes are handed to the OS in large buffers: one hand-over per this many bytes.
constexpr std::size_t kFlushBytes = 1u << 20;
// A range of listing bytes at least this long is handed over as it is, not copied into the
// pending buffer.
constexpr std::size_t kTakeOverBytes = 1u << 16;

// Hands bytes to the file or to standard output; false when a file write failed.
bool writeOut(bool toFile, OsFile file, std::string_view bytes) {
  if (bytes.empty()) return true;
  if (toFile) return writeFileBytes(file, std::as_bytes(std::span(bytes)));
  (void)writeStreamBytes(StdStream::Output, bytes);
  return true;
}

void backgroundLoop(BackgroundWrite& bg) {
  std::unique_lock lock(bg.mutex);
  while (true) {
    bg.changed.wait(lock, [&bg] { return bg.busy || bg.stop; });
    if (!bg.busy) return;  // stopped with nothing in flight
    lock.unlock();
    const bool written = writeOut(bg.toFile, bg.file, std::string_view(bg.bytes.data() + bg.from, bg.end - bg.from));
    lock.lock();
    if (!written) bg.failed = true;
    bg.busy = false;
    bg.changed.notify_all();
  }
}

// Waits until no buffer is in flight.
void drainBackground(OutputWriter& writer) {
  if (!writer.background) return;
  BackgroundWrite& bg = *writer.background;
  std::unique_lock lock(bg.mutex);
  bg.changed.wait(lock, [&bg] { return !bg.busy; });
}

bool fileWriteFailed(const OutputWriter& writer) {
  return writer.background && writer.background->failed.load(std::memory_order_relaxed);
}

BackgroundWrite& backgroundOf(OutputWriter& writer) {
  if (!writer.background) writer.background = std::make_unique<BackgroundWrite>();
  return *writer.background;
}

// Waits, holding `lock`, until the background writer (started first if need be) is free to take
// a buffer; false when what it writes is a file that failed, which is given nothing more.
bool waitUntilFree(BackgroundWrite& bg, bool toFile, std::unique_lock<std::mutex>& lock) {
  lock = std::unique_lock(bg.mutex);
  bg.changed.wait(lock, [&bg] { return !bg.busy; });
  return !(toFile && bg.failed);
}

// Starts the background writer once; false when the system gives no thread, and the caller then
// writes every range itself, in order, as the thread would have.
bool startBackground(BackgroundWrite& bg) {
  if (bg.started) return true;
  if (bg.refused) return false;
  const auto loop = [](void* background) { backgroundLoop(*static_cast<BackgroundWrite*>(background)); };
  if (startThread(loop, &bg, bg.thread) != 0) {
    bg.refused = true;
    return false;
  }
  bg.started = true;
  return true;
}

// How a range is handed over while no background thread runs.
enum class Inline : std::uint8_t {
  IfShort,  ///< a short range is written at once (the last flush of a small listing, a message)
  Never,    ///< a listing's range taken over whole: the thread starts, so that composing goes on
};

// Hands bytes `from` to `end` of `bytes` to the OS, after everything handed over before: to the
// background writer, which takes the buffer and gives back the one it wrote last, or at once as
// `how` allows.
void handOver(OutputWriter& writer, ByteBuffer& bytes, std::size_t from, std::size_t end, Inline how) {
  if (end <= from) return;
  const bool toFile = writer.sink == SinkKind::File;
  if (toFile && fileWriteFailed(writer)) return;
  BackgroundWrite& bg = backgroundOf(writer);
  if ((how == Inline::IfShort && !bg.started && end - from < kFlushBytes) || !startBackground(bg)) {
    if (!writeOut(toFile, writer.fileStream, std::string_view(bytes.data() + from, end - from)) && toFile) {
      bg.failed = true;
    }
    return;
  }
  std::unique_lock<std::mutex> lock;
  if (!waitUntilFree(bg, toFile, lock)) return;
  std::swap(bg.bytes, bytes);
  bg.from = from;
  bg.end = end;
  bg.toFile = toFile;
  bg.file = writer.fileStream;
  bg.busy = true;
  bg.changed.notify_all();
}

// UTF-8 listing bytes waiting for a console: shows every whole character of them (all of them
// with `all`, else up to the last line end), and keeps the rest.
void showConsoleUtf8(OutputWriter& writer, bool all) {
  std::string& bytes = writer.consoleUtf8;
  // Never cut a character in two: an incomplete last one is left for later.
  const std::size_t cut = all ? wholeUtf8Length(bytes) : bytes.rfind('\n') + 1;  // npos + 1 is 0
  if (cut == 0) return;
  writeConsoleText(StdStream::Output, decodeUtf8(std::string_view(bytes).substr(0, cut)));
  bytes.erase(0, cut);
}

// Hands the pending bytes over (and shows what waits for the console).
void flushPending(OutputWriter& writer) {
  if (!writer.consoleUtf8.empty()) showConsoleUtf8(writer, true);
  ListingBytes& pending = writer.pending;
  settleListingBytes(pending);
  const std::size_t end = pending.size;
  pending.size = 0;
  handOver(writer, pending.storage, 0, end, Inline::IfShort);
}

// Listing bytes as the text they are, for a sink that keeps or shows text: UTF-16 units as they
// are held, or UTF-8, whose bytes hold whole characters only.
void appendAsText(ListingEncoding encoding, std::string_view bytes, std::u16string& out) {
  if (encoding == ListingEncoding::Units) {
    out.append(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t));
  } else {
    out.append(decodeUtf8(bytes));
  }
}

void showOnConsole(OutputWriter& writer, ListingEncoding encoding, std::string_view bytes) {
  if (encoding == ListingEncoding::Units) {
    writeConsoleText(StdStream::Output,
                     std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t)));
    return;
  }
  writer.consoleUtf8.append(bytes);
  if (bytes.back() == '\n') {
    showConsoleUtf8(writer, false);
  } else if (writer.consoleUtf8.size() >= kFlushBytes) {
    showConsoleUtf8(writer, true);  // a very long line goes out in pieces
  }
}

}  // namespace

BackgroundWrite::~BackgroundWrite() {
  {
    const std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  if (started) joinThread(thread);
}

void captureConsole(OutputWriter& writer) {
  const ConsoleFacts facts = queryConsoleFacts();
  writer.stdoutKind = facts.stdoutIsConsole ? StreamKind::Console : StreamKind::Redirected;
  writer.stderrKind = facts.stderrIsConsole ? StreamKind::Console : StreamKind::Redirected;
  writer.consoleWidth = facts.stdoutIsConsole ? facts.width : 80;
  writer.consoleCodePage = facts.consoleOutputCodePage;
  writer.narrowCodePage = facts.consoleOutputCodePage == kCodePageUtf8 ? kCodePageUtf8 : kCodePageAnsi;
}

void writeConsole(OutputWriter& writer, std::u16string_view text, LineEnd end, StdStream stream) {
  const bool toStandardError = stream == StdStream::Error;
  const bool newline = end == LineEnd::Append;
  switch (toStandardError ? writer.stderrKind : writer.stdoutKind) {
    case StreamKind::Console:
      if (!toStandardError && writer.sink != SinkKind::File) {
        flushPending(writer);
        drainBackground(writer);
      }
      if (newline) {
        std::u16string copy(text);
        copy.push_back(u'\n');
        writeConsoleText(stream, copy);
      } else {
        writeConsoleText(stream, text);
      }
      return;
    case StreamKind::Captured: {
      std::u16string& target = toStandardError ? writer.capturedStderr : writer.capturedStdout;
      target.append(text);
      if (newline) target.push_back(u'\n');
      return;
    }
    case StreamKind::Redirected:
      break;
  }
  if (toStandardError) {
    // Only messages go to standard error, and they echo arguments as typed.
    std::string bytes;
    appendNarrowAsTyped(text, writer.narrowCodePage, bytes);
    if (newline) bytes.push_back('\n');
    (void)writeStreamBytes(StdStream::Error, bytes);
    flushStream(StdStream::Error);
    return;
  }
  // Redirected standard output: listing bytes and other stdout texts share one buffer, in order.
  std::string& out = writer.consoleBytes;
  out.clear();
  (void)appendNarrow(text, writer.narrowCodePage, out);
  if (newline) out.push_back('\n');
  if (writer.sink != SinkKind::File) {
    appendListingBytes(writer.pending, out);
    if (writer.pending.size >= kFlushBytes) flushPending(writer);
    return;
  }
  // Progress text while the listing goes to the file: hand it over at once.
  (void)writeStreamBytes(StdStream::Output, out);
  flushStream(StdStream::Output);
}

ByteEncoding listingEncodingOf(OutputWriter& writer) {
  if (writer.encoding == OutputEncoding::Utf8) return {.kind = ListingEncoding::Utf8, .codePage = kCodePageUtf8};
  if (writer.sink == SinkKind::File) return {.kind = ListingEncoding::Utf16le, .codePage = 0};
  if (writer.sink == SinkKind::Standard && writer.stdoutKind == StreamKind::Redirected) {
    if (narrowIsUtf8(writer.narrowCodePage)) return {.kind = ListingEncoding::Utf8, .codePage = kCodePageUtf8};
    return {.kind = ListingEncoding::Narrow, .codePage = writer.narrowCodePage, .defaulted = &writer.narrowDefaulted};
  }
  return {.kind = ListingEncoding::Units, .codePage = 0};
}

bool takesLargeBuffers(const OutputWriter& writer) {
  return writer.sink == SinkKind::File ||
         (writer.sink == SinkKind::Standard && writer.stdoutKind == StreamKind::Redirected);
}

void writeListing(OutputWriter& writer, ListingBytes& bytes, std::size_t from) {
  settleListingBytes(bytes);
  const std::size_t end = bytes.size;
  bytes.size = 0;
  if (end <= from) return;
  const std::string_view range(bytes.storage.data() + from, end - from);
  switch (writer.sink) {
    case SinkKind::Discard:
      return;
    case SinkKind::Memory:
      appendAsText(bytes.encoding.kind, range, writer.memory);
      return;
    case SinkKind::File:
      if (fileWriteFailed(writer)) return;
      break;
    case SinkKind::Standard:
      if (writer.stdoutKind == StreamKind::Captured) {
        appendAsText(bytes.encoding.kind, range, writer.capturedStdout);
        return;
      }
      if (writer.stdoutKind == StreamKind::Console) {
        showOnConsole(writer, bytes.encoding.kind, range);
        return;
      }
      if (writer.encoding == OutputEncoding::Utf8 && !writer.binaryStdout) {
        flushStream(StdStream::Output);
        setStreamBinary(StdStream::Output);
        writer.binaryStdout = true;
      }
      break;
  }
  if (range.size() < kTakeOverBytes) {
    appendListingBytes(writer.pending, range);
    if (writer.pending.size >= kFlushBytes) flushPending(writer);
    return;
  }
  flushPending(writer);  // what came before goes first
  handOver(writer, bytes.storage, from, end, Inline::Never);
}

void flushOutput(OutputWriter& writer) {
  flushPending(writer);
  drainBackground(writer);
  flushStream(StdStream::Output);
}

void attachOutputFile(OutputWriter& writer, OsFile file) {
  flushOutput(writer);
  writer.sink = SinkKind::File;
  writer.fileStream = file;
  if (writer.background) writer.background->failed = false;
  if (writer.encoding == OutputEncoding::Utf8) return;  // UTF-8 goes without a byte-order mark
  appendListingBytes(writer.pending, "\xFF\xFE");      // the byte-order mark
}

bool closeOutputFile(OutputWriter& writer) {
  if (writer.sink != SinkKind::File) return true;
  flushPending(writer);
  drainBackground(writer);
  const bool closed = closeFile(writer.fileStream);
  writer.sink = SinkKind::Standard;
  writer.fileStream = {};
  writer.pending.size = 0;
  return closed && !fileWriteFailed(writer);
}
