#include "output/writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/console.h"
#include "platform/text_codec.h"
#include "text/unit_scan.h"
#include "text/utf.h"

namespace {

// Listing text is handed over in large buffers: one hand-over per this many code units.
constexpr std::size_t kFlushUnits = 1u << 19;
// Composed text at least this long is handed over as it is, not copied into the pending buffer.
constexpr std::size_t kTakeOverUnits = 1u << 15;
constexpr std::size_t kTakeOverBytes = kTakeOverUnits * sizeof(char16_t);
// The same for listing bytes that are already UTF-8.
constexpr std::size_t kFlushBytes = 1u << 20;
// The background thread converts in pieces of at most this many code units; a piece at its
// worst (every unit a line feed, four bytes in the file) fills the byte buffer exactly.
constexpr std::size_t kPieceUnits = 1u << 18;
constexpr std::size_t kBytesCapacity = kPieceUnits * 4;
// A buffer of converted listing bytes is at least one large page.
constexpr std::size_t kMinByteBuffer = std::size_t{2} << 20;

// The end of the piece of `text` that starts at `from`: at most kPieceUnits units, and never
// between the two halves of a surrogate pair.
std::size_t pieceEnd(std::u16string_view text, std::size_t from) {
  if (text.size() - from <= kPieceUnits) return text.size();
  std::size_t end = from + kPieceUnits;
  if (isHighSurrogate(text[end - 1])) --end;
  return end;
}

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
char* appendUtf16leLines(char* p, std::u16string_view text) {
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

// Hands bytes to the file or to standard output; false when a file write failed.
bool writeOut(const BackgroundWrite& bg, std::string_view bytes) {
  if (bytes.empty()) return true;
  if (bg.toFile) return writeFileBytes(bg.file, std::as_bytes(std::span(bytes)));
  (void)writeStreamBytes(StdStream::Output, bytes);
  return true;
}

// Writes the bytes collected so far; false when a file write failed.
bool writeBytes(BackgroundWrite& bg, std::size_t used) { return writeOut(bg, std::string_view(bg.bytes.data(), used)); }

// Converts the text in flight piece by piece into the byte buffer and writes it whenever the
// next piece might not fit. UTF-16LE and UTF-8 are written straight into the buffer, kept at
// its full size; another code page is appended by the platform. A failed file write stops the
// rest.
bool convertAndWrite(BackgroundWrite& bg) {
  if (bg.encoded) {  // converted by its composer
    return writeOut(bg, std::string_view(bg.encodedBytes.data() + bg.encodedFrom, bg.encodedEnd - bg.encodedFrom));
  }
  if (bg.utf8) return writeBytes(bg, bg.bytes.size());  // nothing to convert
  const std::u16string_view text = bg.text;
  const bool direct = bg.toFile || narrowIsUtf8(bg.narrowCodePage);
  // The most bytes one unit may take: a line feed is CR LF in the file.
  const std::size_t unitBytes = bg.toFile ? 4 : kMaxUtf8PerUnit;
  std::size_t used = 0;
  if (direct && bg.bytes.size() < kBytesCapacity) bg.bytes.resize(kBytesCapacity);
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = pieceEnd(text, from);
    const std::u16string_view piece = text.substr(from, end - from);
    if (direct) {
      if (kBytesCapacity - used < piece.size() * unitBytes) {
        if (!writeBytes(bg, used)) return false;
        used = 0;
      }
      char* const at = bg.bytes.data() + used;
      const char* const written = bg.toFile ? appendUtf16leLines(at, piece) : putUtf8(at, piece);
      used += static_cast<std::size_t>(written - at);
    } else {
      bg.bytes.resize(used);
      appendNarrow(piece, bg.narrowCodePage, bg.bytes);
      used = bg.bytes.size();
      if (used >= kBytesCapacity) {
        (void)writeBytes(bg, used);
        used = 0;
      }
    }
    from = end;
  }
  return writeBytes(bg, used);
}

void backgroundLoop(BackgroundWrite& bg) {
  std::unique_lock lock(bg.mutex);
  while (true) {
    bg.changed.wait(lock, [&bg] { return bg.busy || bg.stop; });
    if (!bg.busy) return;  // stopped with nothing in flight
    lock.unlock();
    const bool written = convertAndWrite(bg);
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

// Gives the pending text to the background writer, with where it goes; the pending text is left
// empty, holding the storage of the buffer handed back.
void handOver(OutputWriter& writer, BackgroundWrite& bg, bool toFile) {
  bg.encoded = false;
  bg.utf8 = writer.encoding == OutputEncoding::Utf8;
  if (bg.utf8) {
    std::swap(bg.bytes, writer.pendingBytes);
    writer.pendingBytes.clear();
  } else {
    std::swap(bg.text, writer.pending);
    writer.pending.clear();
  }
  bg.toFile = toFile;
  bg.file = writer.fileStream;
  bg.narrowCodePage = writer.narrowCodePage;
}

// UTF-8 bytes waiting for a console: shows every whole character of them (all of them with
// `all`, else up to the last line end), and keeps the rest.
void showPendingBytes(OutputWriter& writer, bool all) {
  std::string& bytes = writer.pendingBytes;
  // Never cut a character in two: an incomplete last one is left for later.
  const std::size_t cut = all ? wholeUtf8Length(bytes) : bytes.rfind('\n') + 1;  // npos + 1 is 0
  if (cut == 0) return;
  writeConsoleText(StdStream::Output, decodeUtf8(std::string_view(bytes).substr(0, cut)));
  bytes.erase(0, cut);
}

BackgroundWrite& backgroundOf(OutputWriter& writer) {
  if (!writer.background) writer.background = std::make_unique<BackgroundWrite>();
  return *writer.background;
}

// Waits, holding `lock`, until the background writer (started first if need be) is free to take
// a buffer; false when what it writes is a file that failed, which is given nothing more.
bool waitUntilFree(BackgroundWrite& bg, bool toFile, std::unique_lock<std::mutex>& lock) {
  if (!bg.thread.joinable()) bg.thread = std::thread(backgroundLoop, std::ref(bg));
  lock = std::unique_lock(bg.mutex);
  bg.changed.wait(lock, [&bg] { return !bg.busy; });
  return !(toFile && bg.failed);
}

// Hands the pending text to the background writer once it is free. A short text while no thread
// runs (the last flush of a small listing, or a message) is written at once, without a thread,
// unless `inBackground`.
void flushPending(OutputWriter& writer, bool inBackground = false) {
  const bool utf8 = writer.encoding == OutputEncoding::Utf8;
  const std::size_t size = utf8 ? writer.pendingBytes.size() : writer.pending.size();
  if (size == 0) return;
  const bool toFile = writer.sink == SinkKind::File;
  if (utf8 && !toFile && writer.stdoutKind == StreamKind::Console) {
    showPendingBytes(writer, true);
    return;
  }
  if (toFile && fileWriteFailed(writer)) {
    writer.pending.clear();
    writer.pendingBytes.clear();
    return;
  }
  BackgroundWrite& bg = backgroundOf(writer);
  if (!bg.thread.joinable() && !inBackground && size < (utf8 ? kFlushBytes : kFlushUnits)) {
    handOver(writer, bg, toFile);
    if (!convertAndWrite(bg) && toFile) bg.failed = true;
    return;
  }
  std::unique_lock<std::mutex> lock;
  if (!waitUntilFree(bg, toFile, lock)) {
    writer.pending.clear();
    writer.pendingBytes.clear();
    return;
  }
  handOver(writer, bg, toFile);
  bg.busy = true;
  bg.changed.notify_all();
}

// Adds listing text to the pending buffer, handing it over whenever it is full. A surrogate
// pair is never split between two hand-overs, so each converts on its own.
void appendPending(OutputWriter& writer, std::u16string_view text) {
  if (text.size() < kFlushUnits - std::min(writer.pending.size(), kFlushUnits)) {
    writer.pending.append(text);  // the usual case: it fits with room to spare
    return;
  }
  for (std::size_t from = 0; from < text.size();) {
    std::size_t take = std::min(kFlushUnits - std::min(writer.pending.size(), kFlushUnits), text.size() - from);
    const bool full = take < text.size() - from;
    if (full && take > 0 && isHighSurrogate(text[from + take - 1])) --take;
    writer.pending.append(text.substr(from, take));
    from += take;
    if (full) flushPending(writer);
  }
  if (writer.pending.size() >= kFlushUnits) flushPending(writer);
}

}  // namespace

BackgroundWrite::~BackgroundWrite() {
  {
    const std::lock_guard lock(mutex);
    stop = true;
  }
  changed.notify_all();
  if (thread.joinable()) thread.join();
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
  // Redirected standard output: listing lines and other stdout texts share one buffer, in order.
  if (writer.sink != SinkKind::File) {
    appendPending(writer, text);
    if (newline) appendPending(writer, u"\n");
    return;
  }
  // Progress text while the listing goes to the file: hand it over at once.
  std::string& out = writer.consoleBytes;
  appendNarrow(text, writer.narrowCodePage, out);
  if (newline) out.push_back('\n');
  (void)writeStreamBytes(StdStream::Output, out);
  flushStream(StdStream::Output);
  out.clear();
}

void writeLine(OutputWriter& writer, std::u16string_view text) {
  switch (writer.sink) {
    case SinkKind::File:
      if (fileWriteFailed(writer)) return;
      appendPending(writer, text);
      appendPending(writer, u"\n");
      return;
    case SinkKind::Memory:
      writer.memory.append(text);
      writer.memory.push_back(u'\n');
      return;
    case SinkKind::Discard:
      return;
    case SinkKind::Collect:
      writer.pending.append(text);
      writer.pending.push_back(u'\n');
      return;
    case SinkKind::Standard:
      writeConsole(writer, text, LineEnd::Append, StdStream::Output);
      return;
  }
}

void writeBytes(OutputWriter& writer, std::string_view bytes) {
  switch (writer.sink) {
    case SinkKind::File:
      if (fileWriteFailed(writer)) return;
      break;
    case SinkKind::Memory:
      writer.memory.append(decodeUtf8(bytes));  // exact: the bytes hold whole characters only
      return;
    case SinkKind::Discard: return;
    case SinkKind::Collect:
      writer.pendingBytes.append(bytes);
      return;
    case SinkKind::Standard:
      if (writer.stdoutKind == StreamKind::Captured) {
        writer.capturedStdout.append(decodeUtf8(bytes));
        return;
      }
      if (writer.stdoutKind == StreamKind::Console) {
        writer.pendingBytes.append(bytes);
        if (!bytes.empty() && bytes.back() == '\n') {
          showPendingBytes(writer, false);
        } else if (writer.pendingBytes.size() >= kFlushBytes) {
          showPendingBytes(writer, true);  // a very long line goes out in pieces
        }
        return;
      }
      if (!writer.binaryStdout) {
        flushStream(StdStream::Output);
        setStreamBinary(StdStream::Output);
        writer.binaryStdout = true;
      }
      break;
  }
  writer.pendingBytes.append(bytes);
  if (writer.pendingBytes.size() >= kFlushBytes) flushPending(writer);
}

void writeComposed(OutputWriter& writer, std::u16string& lines, std::string& bytes) {
  const bool buffered = writer.sink == SinkKind::File ? !fileWriteFailed(writer)
                                                      : writer.sink == SinkKind::Standard &&
                                                            writer.stdoutKind == StreamKind::Redirected;
  if (buffered && writer.encoding == OutputEncoding::Utf16 && lines.size() >= kTakeOverUnits) {
    flushPending(writer, true);  // what came before goes first
    std::swap(writer.pending, lines);
    flushPending(writer, true);
  } else if (buffered && writer.encoding == OutputEncoding::Utf8 && bytes.size() >= kTakeOverBytes) {
    flushPending(writer, true);
    std::swap(writer.pendingBytes, bytes);
    flushPending(writer, true);
  } else {
    if (!bytes.empty()) writeBytes(writer, bytes);
    if (!lines.empty()) writeLine(writer, std::u16string_view(lines).substr(0, lines.size() - 1));
  }
  lines.clear();
  bytes.clear();
}

ListingBytes listingBytesOf(const OutputWriter& writer) {
  if (writer.encoding != OutputEncoding::Utf16) return ListingBytes::None;
  if (writer.sink == SinkKind::File) return ListingBytes::Utf16leLines;
  const bool redirected = writer.sink == SinkKind::Standard && writer.stdoutKind == StreamKind::Redirected;
  return redirected && narrowIsUtf8(writer.narrowCodePage) ? ListingBytes::Utf8 : ListingBytes::None;
}

std::size_t putListingBytes(ListingBytes kind, std::u16string_view text, ByteBuffer& out, std::size_t at) {
  // Room for the most each unit may take.
  const std::size_t room = at + text.size() * (kind == ListingBytes::Utf16leLines ? 4 : kMaxUtf8PerUnit);
  if (out.capacity < room) {
    // At least a large page: the buffer is made once and kept, and on a large page it is present
    // after one fault.
    const std::size_t capacity = std::max({room, out.capacity + out.capacity / 2, kMinByteBuffer});
    std::unique_ptr<std::byte[], BlockRelease> grown(allocateBlock(capacity), BlockRelease{capacity});
    if (grown == nullptr) outOfMemory();
    if (at != 0) std::memcpy(grown.get(), out.block.get(), at);
    out.block = std::move(grown);
    out.capacity = capacity;
  }
  char* const start = out.data() + at;
  const char* const end = kind == ListingBytes::Utf16leLines ? appendUtf16leLines(start, text) : putUtf8(start, text);
  return at + static_cast<std::size_t>(end - start);
}

void writeListingBytes(OutputWriter& writer, ByteBuffer& bytes, std::size_t from, std::size_t end) {
  const bool toFile = writer.sink == SinkKind::File;
  if (end <= from || (toFile && fileWriteFailed(writer))) return;
  flushPending(writer, true);  // what came before goes first
  BackgroundWrite& bg = backgroundOf(writer);
  std::unique_lock<std::mutex> lock;
  if (!waitUntilFree(bg, toFile, lock)) return;
  bg.encoded = true;
  bg.utf8 = false;
  bg.encodedFrom = from;
  bg.encodedEnd = end;
  std::swap(bg.encodedBytes, bytes);
  bg.toFile = toFile;
  bg.file = writer.fileStream;
  bg.busy = true;
  bg.changed.notify_all();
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
  writer.pending.reserve(kFlushUnits);
  writer.pending.assign(1, u'\uFEFF');  // the byte-order mark, FF FE in the file
}

bool closeOutputFile(OutputWriter& writer) {
  if (writer.sink != SinkKind::File) return true;
  flushPending(writer);
  drainBackground(writer);
  const bool closed = closeFile(writer.fileStream);
  writer.sink = SinkKind::Standard;
  writer.fileStream = {};
  writer.pending.clear();
  writer.pendingBytes.clear();
  return closed && !fileWriteFailed(writer);
}
