// The prompt's keyboard on a terminal: raw mode without echo on the controlling terminal,
// escape sequences read as the two-part codes of function and cursor keys.
#include "platform/console_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/posix/locale_env.h"
#include "platform/posix/terminal_keys.h"

namespace {

// The rest of an escape sequence arrives at once from a terminal; Escape pressed alone is
// followed by nothing for longer than this.
constexpr int kSequenceWaitMs = 100;

struct Keyboard {
  int fd = -1;
  bool ownFd = false;
  termios saved{};
  TerminalInput input;
  std::string bytes;       // read but not yet decoded
  char16_t queued[2] = {};  // codes of the last key not yet handed out
  std::size_t queuedCount = 0;
  std::size_t queuedNext = 0;
};

Keyboard keyboard;

// Appends what the terminal has; waits at most `timeoutMs` (-1: until a byte comes).
// False on a timeout, end of input or an error.
bool readMore(int timeoutMs) {
  pollfd ready{keyboard.fd, POLLIN, 0};
  for (;;) {
    const int n = poll(&ready, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    break;
  }
  char buffer[64];
  for (;;) {
    const ssize_t got = read(keyboard.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    keyboard.bytes.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
}

void writeControl(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool beginKeyInput() {
  // The keys come from the terminal itself, whatever standard input is.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  bool own = fd >= 0;
  if (fd < 0) {
    if (isatty(STDIN_FILENO) != 1) return false;
    fd = STDIN_FILENO;
  }
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) {
    if (own) close(fd);
    return false;
  }
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
  // Without ISIG, Ctrl+C arrives as the byte 3 and the prompt decides what it means.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    if (own) close(fd);
    return false;
  }
  keyboard = Keyboard{};
  keyboard.fd = fd;
  keyboard.ownFd = own;
  keyboard.saved = saved;
  keyboard.input.utf8 = localeCharset() == "UTF-8";
  keyboard.input.eraseChar = saved.c_cc[VERASE] == _POSIX_VDISABLE ? 0 : saved.c_cc[VERASE];
  return true;
}

void endKeyInput() {
  if (keyboard.fd < 0) return;
  (void)tcsetattr(keyboard.fd, TCSANOW, &keyboard.saved);
  if (keyboard.ownFd) close(keyboard.fd);
  keyboard = Keyboard{};
}

bool readKey(char16_t& code) {
  if (keyboard.fd < 0) return false;
  if (keyboard.queuedNext < keyboard.queuedCount) {
    code = keyboard.queued[keyboard.queuedNext++];
    return true;
  }
  if (keyboard.bytes.empty() && !readMore(-1)) return false;
  TerminalKey key;
  while (!decodeTerminalKey(keyboard.bytes, true, keyboard.input, key)) {
    // Part of a key is here: the rest follows at once, or the part is the whole key.
    if (!readMore(kSequenceWaitMs)) {
      (void)decodeTerminalKey(keyboard.bytes, false, keyboard.input, key);
      break;
    }
  }
  keyboard.bytes.erase(0, key.used);
  keyboard.queued[0] = key.codes[0];
  keyboard.queued[1] = key.codes[1];
  keyboard.queuedCount = key.count;
  keyboard.queuedNext = 1;
  code = key.codes[0];
  return true;
}

void echoKey(std::u16string_view text) { writeConsoleText(StdStream::Error, text); }

void eraseShownText(std::u16string_view shown) {
  winsize size{};
  std::size_t width = 80;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width = size.ws_col;
  // Back to column 0 of the text's first row, then clear from there to the end of the screen.
  std::string control = "\r";
  const std::size_t rows = wrappedRowsBelowFirst(shown, width);
  if (rows > 0) control += "\x1b[" + std::to_string(rows) + "A";
  control += "\x1b[J";
  writeControl(control);
}
