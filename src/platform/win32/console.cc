#include "platform/console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "text/utf.h"

namespace {

HANDLE handleOf(StdStream stream) {
  return GetStdHandle(stream == StdStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::FILE* fileOf(StdStream stream) { return stream == StdStream::Output ? stdout : stderr; }

// GetConsoleMode succeeds only on a console handle; files, pipes and NUL fail it.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Older consoles refuse a single WriteConsoleW of 64 KiB or more; stay well below it.
constexpr std::size_t kConsoleChunk = 8192;

}  // namespace

ConsoleFacts queryConsoleFacts() {
  ConsoleFacts facts;
  const HANDLE out = handleOf(StdStream::Output);
  facts.stdoutIsConsole = isConsole(out);
  if (facts.stdoutIsConsole) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The buffer's width, not the visible window's: that is what wraps the progress line.
    if (GetConsoleScreenBufferInfo(out, &info) != 0 && info.dwSize.X > 0) facts.width = info.dwSize.X;
  }
  facts.stderrIsConsole = isConsole(handleOf(StdStream::Error));
  facts.consoleOutputCodePage = GetConsoleOutputCP();
  return facts;
}

void writeConsoleText(StdStream stream, std::u16string_view text) {
  // Bytes already in the C runtime's buffer (the version banner) must come out first.
  std::fflush(fileOf(stream));
  const HANDLE handle = handleOf(stream);
  while (!text.empty()) {
    std::size_t count = text.size() < kConsoleChunk ? text.size() : kConsoleChunk;
    // Never split a surrogate pair between two calls.
    if (count < text.size() && isHighSurrogate(text[count - 1])) --count;
    DWORD written = 0;
    if (WriteConsoleW(handle, text.data(), static_cast<DWORD>(count), &written, nullptr) == 0 || written == 0) {
      return;
    }
    text.remove_prefix(written < count ? written : count);
  }
}

bool writeStreamBytes(StdStream stream, std::string_view bytes) {
  // The stream stays in the runtime's text mode, so each LF reaches a file or pipe as CR LF.
  std::FILE* file = fileOf(stream);
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

void setStreamBinary(StdStream stream) {
  std::fflush(fileOf(stream));
  (void)_setmode(_fileno(fileOf(stream)), _O_BINARY);
}

void flushStream(StdStream stream) { std::fflush(fileOf(stream)); }
