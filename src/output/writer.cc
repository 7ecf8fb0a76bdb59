#include "output/writer.h"

#include <bit>
#include <cstring>

#include "output/unit_scan.h"
#include "platform/console.h"
#include "platform/text_codec.h"

namespace {

// Listing bytes are handed to the OS in large blocks: one write per this many bytes.
constexpr std::size_t kFlushThreshold = 1u << 20;

void backgroundLoop(BackgroundWrite& bg) {
  std::unique_lock lock(bg.mutex);
  while (true) {
    bg.changed.wait(lock, [&bg] { return bg.busy || bg.stop; });
    if (!bg.busy) return;  // stopped with nothing in flight
    lock.unlock();
    const std::string_view bytes(bg.buffer.data(), bg.used);
    const bool written = bg.toFile ? writeFileBytes(bg.file, std::as_bytes(std::span(bytes.data(), bytes.size())))
                                   : writeStreamBytes(StdStream::Output, bytes);
    lock.lock();
    if (!written && bg.toFile) bg.failed = true;
    bg.busy = false;
    bg.changed.notify_all();
  }
}

// Waits until no buffer is in flight; a failed file write becomes the writer's.
void drainBackground(OutputWriter& writer) {
  if (!writer.background) return;
  BackgroundWrite& bg = *writer.background;
  std::unique_lock lock(bg.mutex);
  bg.changed.wait(lock, [&bg] { return !bg.busy; });
  if (bg.failed) writer.writeFailed = true;
}

// Swaps `bytes` (the first `used` of them to be written) with the buffer of the background
// thread once it is free; `bytes` then holds that older buffer, to be reused.
void handOff(OutputWriter& writer, std::string& bytes, std::size_t used, bool toFile) {
  if (!writer.background) {
    writer.background = std::make_unique<BackgroundWrite>();
    BackgroundWrite& started = *writer.background;
    started.thread = std::thread(backgroundLoop, std::ref(started));
  }
  BackgroundWrite& bg = *writer.background;
  std::unique_lock lock(bg.mutex);
  bg.changed.wait(lock, [&bg] { return !bg.busy; });
  if (bg.failed) {
    writer.writeFailed = true;
    return;
  }
  std::swap(bg.buffer, bytes);
  bg.used = used;
  bg.toFile = toFile;
  bg.file = writer.fileStream;
  bg.busy = true;
  bg.changed.notify_all();
}

void flushPending(OutputWriter& writer) {
  if (writer.sink == SinkKind::File) {
    if (writer.pendingUsed == 0) return;
    if (!writer.writeFailed) handOff(writer, writer.pending, writer.pendingUsed, true);
    if (writer.pending.size() < kFlushThreshold) writer.pending.resize(kFlushThreshold);
    writer.pendingUsed = 0;
    return;
  }
  if (writer.pending.empty()) return;
  handOff(writer, writer.pending, writer.pending.size(), false);
  writer.pending.clear();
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
// eight units are stored at a time while they are checked for a line feed; at a line feed only
// the units before it count, CR LF follows, and the next step starts after it. `p` has room for
// the worst case (every unit a line feed, 4 bytes each), so a step's 16 bytes always fit.
char* appendUtf16leLines(char* p, std::u16string_view text) {
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    const char16_t* src = text.data();
    while (i + 8 <= text.size()) {
      Units8 units;
      std::memcpy(&units, src + i, sizeof units);
      std::memcpy(p, &units, sizeof units);
      const std::size_t before = firstMatchIn8(units, u'\n');
      if (before == 8) {
        p += 16;
        i += 8;
        continue;
      }
      p += before * 2;
      std::memcpy(p, "\r\0\n\0", 4);
      p += 4;
      i += before + 1;
    }
  }
  for (; i < text.size(); ++i) p = putUnit(p, text[i]);
  return p;
}

// Text is converted in pieces of at most this many code units, so that a key block of many
// megabytes (the dump of a big value) never makes the output buffers grow past their size.
constexpr std::size_t kPieceUnits = kFlushThreshold / 4 - 1;

// The end of the piece of `text` that starts at `from`: at most kPieceUnits units, and never
// between the two halves of a surrogate pair.
std::size_t pieceEnd(std::u16string_view text, std::size_t from) {
  if (text.size() - from <= kPieceUnits) return text.size();
  std::size_t end = from + kPieceUnits;
  if (text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
  return end;
}

// A listing line (its line feeds included) and its line end into the file buffer. The buffer
// keeps its full size, so no byte is zeroed before it is written.
void appendFileLine(OutputWriter& writer, std::u16string_view text) {
  for (std::size_t from = 0;;) {
    const std::size_t end = pieceEnd(text, from);
    const bool last = end == text.size();
    // Every unit a line feed (four bytes), then the line end: at most the buffer's size.
    const std::size_t worstCase = (end - from) * 4 + (last ? 4 : 0);
    if (writer.pending.size() - writer.pendingUsed < worstCase) flushPending(writer);
    char* p = appendUtf16leLines(writer.pending.data() + writer.pendingUsed, text.substr(from, end - from));
    if (last) {
      std::memcpy(p, "\r\0\n\0", 4);
      p += 4;
    }
    writer.pendingUsed = static_cast<std::size_t>(p - writer.pending.data());
    if (last) return;
    from = end;
  }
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
  writer.stdoutConsole = facts.stdoutIsConsole;
  writer.stderrConsole = facts.stderrIsConsole;
  writer.consoleWidth = facts.stdoutIsConsole ? facts.width : 80;
  writer.consoleCodePage = facts.consoleOutputCodePage;
  writer.narrowCodePage = facts.consoleOutputCodePage == kCodePageUtf8 ? kCodePageUtf8 : kCodePageAnsi;
}

void writeConsole(OutputWriter& writer, std::u16string_view text, bool appendNewline, bool toStandardError) {
  if (writer.captureStreams) {
    std::u16string& target = toStandardError ? writer.capturedStderr : writer.capturedStdout;
    target.append(text);
    if (appendNewline) target.push_back(u'\n');
    return;
  }
  const bool console = toStandardError ? writer.stderrConsole : writer.stdoutConsole;
  if (console) {
    if (!toStandardError && writer.sink != SinkKind::File) {
      flushPending(writer);
      drainBackground(writer);
    }
    if (appendNewline) {
      std::u16string copy(text);
      copy.push_back(u'\n');
      writeConsoleText(toStandardError ? StdStream::Error : StdStream::Output, copy);
    } else {
      writeConsoleText(toStandardError ? StdStream::Error : StdStream::Output, text);
    }
    return;
  }
  if (toStandardError) {
    std::string bytes;
    appendNarrow(text, writer.narrowCodePage, bytes);
    if (appendNewline) bytes.push_back('\n');
    (void)writeStreamBytes(StdStream::Error, bytes);
    flushStream(StdStream::Error);
    return;
  }
  // Redirected standard output: listing lines and other stdout texts share one buffer, in order.
  std::string& out = writer.sink == SinkKind::File ? writer.consoleBytes : writer.pending;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t end = pieceEnd(text, from);
    appendNarrow(text.substr(from, end - from), writer.narrowCodePage, out);
    if (writer.sink != SinkKind::File && out.size() >= kFlushThreshold) flushPending(writer);
    from = end;
  }
  if (appendNewline) out.push_back('\n');
  if (writer.sink == SinkKind::File) {
    // Progress text while the listing goes to the file: hand it over at once.
    (void)writeStreamBytes(StdStream::Output, out);
    flushStream(StdStream::Output);
    out.clear();
  } else if (out.size() >= kFlushThreshold) {
    flushPending(writer);
  }
}

void writeLine(OutputWriter& writer, std::u16string_view text) {
  switch (writer.sink) {
    case SinkKind::File:
      if (writer.writeFailed) return;
      appendFileLine(writer, text);
      return;
    case SinkKind::Memory:
      writer.memory.append(text);
      writer.memory.push_back(u'\n');
      return;
    case SinkKind::Discard:
      return;
    case SinkKind::Standard:
      writeConsole(writer, text, true, false);
      return;
  }
}

void flushOutput(OutputWriter& writer) {
  if (writer.sink == SinkKind::File || writer.sink == SinkKind::Standard) flushPending(writer);
  drainBackground(writer);
  flushStream(StdStream::Output);
}

void attachOutputFile(OutputWriter& writer, OsFile file) {
  flushOutput(writer);
  writer.sink = SinkKind::File;
  writer.fileStream = file;
  writer.writeFailed = false;
  writer.pending.assign(kFlushThreshold, '\0');
  writer.pending[0] = '\xFF';
  writer.pending[1] = '\xFE';
  writer.pendingUsed = 2;
}

bool closeOutputFile(OutputWriter& writer) {
  if (writer.sink != SinkKind::File) return true;
  flushPending(writer);
  drainBackground(writer);
  const bool closed = closeFile(writer.fileStream);
  writer.sink = SinkKind::Standard;
  writer.fileStream = {};
  writer.pending.clear();
  writer.pendingUsed = 0;
  return closed && !writer.writeFailed;
}
