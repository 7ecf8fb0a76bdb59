#include "output/writer.h"

#include <cstring>

#include "platform/console.h"
#include "platform/text_codec.h"

namespace {

// Listing bytes are handed to the OS in large blocks: one write per this many bytes.
constexpr std::size_t kFlushThreshold = 1u << 20;

void flushPending(OutputWriter& writer) {
  if (writer.pending.empty()) return;
  if (writer.sink == SinkKind::File) {
    if (!writer.writeFailed &&
        !writeFileBytes(writer.fileStream, std::as_bytes(std::span(writer.pending.data(), writer.pending.size())))) {
      writer.writeFailed = true;
    }
  } else {
    (void)writeStreamBytes(StdStream::Output, writer.pending);
  }
  writer.pending.clear();
}

// UTF-16LE with every line feed written as CR LF, as a wide text stream writes it on Windows.
void appendFileText(std::string& out, std::u16string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size() * 2 + 4);
  char* p = out.data() + start;
  for (char16_t c : text) {
    if (c == u'\n') {
      const std::size_t used = static_cast<std::size_t>(p - out.data());
      out.resize(out.size() + 2);
      p = out.data() + used;
      *p++ = '\r';
      *p++ = '\0';
    }
    *p++ = static_cast<char>(c & 0xFF);
    *p++ = static_cast<char>(c >> 8);
  }
  *p++ = '\r';
  *p++ = '\0';
  *p++ = '\n';
  *p++ = '\0';
  out.resize(static_cast<std::size_t>(p - out.data()));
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
      appendFileText(writer.pending, text);
      if (writer.pending.size() >= kFlushThreshold) flushPending(writer);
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
  writer.pending.assign("\xFF\xFE", 2);
}

bool closeOutputFile(OutputWriter& writer) {
  if (writer.sink != SinkKind::File) return true;
  flushPending(writer);
  const bool closed = closeFile(writer.fileStream);
  writer.sink = SinkKind::Standard;
  writer.fileStream = {};
  return closed && !writer.writeFailed;
}
