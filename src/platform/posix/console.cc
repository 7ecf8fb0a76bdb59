/*
 * Serves the standard streams by two routes: writeConsoleText converts UTF-16 to the locale's
 * bytes and hands them straight to the descriptor, while writeStreamBytes goes through stdio's
 * buffer.
 */
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/posix/locale_env.h"
#include "platform/text_codec.h"

ConsoleFacts queryConsoleFacts() {
  ConsoleFacts facts;
  facts.stdoutIsConsole = isatty(STDOUT_FILENO) == 1;
  facts.stderrIsConsole = isatty(STDERR_FILENO) == 1;
  if (facts.stdoutIsConsole) {
    winsize size{};
    // A terminal that does not know its size can report 0 columns; the default width then stays.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) facts.width = size.ws_col;
  }
  facts.consoleOutputCodePage = codePageOfCharset(localeCharset());
  return facts;
}

void writeConsoleText(StdStream stream, std::u16string_view text) {
  // The terminal takes text in the locale's character set; keep the stdio order intact.
  std::FILE* file = stream == StdStream::Output ? stdout : stderr;
  // Bytes still in the stdio buffer must go out first: the write below bypasses that buffer and
  // would overtake them.
  std::fflush(file);
  // Standard error carries only messages, which echo arguments as typed.
  std::string bytes;
  if (stream == StdStream::Error) {
    appendNarrowAsTyped(text, kCodePageAnsi, bytes);
  } else {
    (void)appendNarrow(text, kCodePageAnsi, bytes);
  }
  const int fd = stream == StdStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so each round resumes at `done`.
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool writeStreamBytes(StdStream stream, std::string_view bytes) {
  std::FILE* file = stream == StdStream::Output ? stdout : stderr;
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

void flushStream(StdStream stream) { std::fflush(stream == StdStream::Output ? stdout : stderr); }

void setStreamBinary(StdStream) {}  // POSIX streams never translate line ends
