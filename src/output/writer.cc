#include "output/writer.h"

#include <bit>
#include <cstring>

#include "platform/console.h"
#include "platform/text_codec.h"

namespace {

// Listing bytes are handed to the OS in large blocks: one write per this many bytes.
constexpr std::size_t kFlushThreshold = 1u << 20;

void flushPending(OutputWriter& writer) {
  if (writer.sink == SinkKind::File) {
    if (writer.pendingUsed == 0) return;
    if (!writer.writeFailed &&
        !writeFileBytes(writer.fileStream, std::as_bytes(std::span(writer.pending.data(), writer.pendingUsed)))) {
      writer.writeFailed = true;
    }
    writer.pendingUsed = 0;
    return;
  }
  if (writer.pending.empty()) return;
  (void)writeStreamBytes(StdStream::Output, writer.pending);
  writer.pending.clear();
}

// Index of the first line feed at or after `from`, or text.size(): four code units per step.
std::size_t findLineFeed(std::u16string_view text, std::size_t from) {
  constexpr std::uint64_t kLineFeeds = 0x000A'000A'000A'000Aull;
  constexpr std::uint64_t kOnes = 0x0001'0001'0001'0001ull;
  constexpr std::uint64_t kHighs = 0x8000'8000'8000'8000ull;
  std::size_t i = from;
  for (; i + 4 <= text.size(); i += 4) {
    std::uint64_t block = 0;
    std::memcpy(&block, text.data() + i, sizeof block);
    const std::uint64_t x = block ^ kLineFeeds;  // a zero unit where a line feed was
    if (((x - kOnes) & ~x & kHighs) != 0) break;
  }
  for (; i < text.size(); ++i) {
    if (text[i] == u'\n') return i;
  }
  return text.size();
}

// Copies code units as UTF-16LE: a plain copy on a little-endian machine.
char* appendUtf16le(char* p, std::u16string_view run) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, run.data(), run.size() * 2);
    return p + run.size() * 2;
  } else {
    for (const char16_t c : run) {
      *p++ = static_cast<char>(c & 0xFF);
      *p++ = static_cast<char>(c >> 8);
    }
    return p;
  }
}

// UTF-16LE with every line feed written as CR LF, as a wide text stream writes it on Windows.
// The buffer keeps its full size, so no byte is zeroed before it is written.
void appendFileLine(OutputWriter& writer, std::u16string_view text) {
  const std::size_t worstCase = text.size() * 4 + 4;  // every unit a line feed, then CR LF
  if (writer.pending.size() - writer.pendingUsed < worstCase) {
    flushPending(writer);
    if (writer.pending.size() < worstCase) writer.pending.resize(worstCase);
  }
  char* p = writer.pending.data() + writer.pendingUsed;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = findLineFeed(text, start);
    p = appendUtf16le(p, text.substr(start, lf - start));
    if (lf == text.size()) break;
    *p++ = '\r';
    *p++ = '\0';
    *p++ = '\n';
    *p++ = '\0';
    start = lf + 1;
  }
  *p++ = '\r';
  *p++ = '\0';
  *p++ = '\n';
  *p++ = '\0';
  writer.pendingUsed = static_cast<std::size_t>(p - writer.pending.data());
}

}  // namespace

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
    if (!toStandardError && writer.sink != SinkKind::File) flushPending(writer);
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
  appendNarrow(text, writer.narrowCodePage, out);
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
  const bool closed = closeFile(writer.fileStream);
  writer.sink = SinkKind::Standard;
  writer.fileStream = {};
  writer.pending.clear();
  writer.pendingUsed = 0;
  return closed && !writer.writeFailed;
}
