// The prompt's keyboard on the Windows console: the runtime's unechoed key input, and the
// screen buffer of standard error for the erasing.
#include "platform/console_input.h"

#include <conio.h>
#include <windows.h>

#include <string>

namespace {

void writeSpaces(HANDLE console, SHORT count) {
  if (count <= 0) return;
  const std::wstring spaces(static_cast<std::size_t>(count), L' ');
  DWORD written = 0;
  (void)WriteConsoleW(console, spaces.data(), static_cast<DWORD>(spaces.size()), &written, nullptr);
}

void moveTo(HANDLE console, SHORT y) {
  COORD position{};
  position.X = 0;
  position.Y = y;
  (void)SetConsoleCursorPosition(console, position);
}

}  // namespace

// _getwch reads the console itself, whatever standard input is; it has no mode to set or restore.
bool beginKeyInput() { return true; }

void endKeyInput() {}

bool readKey(char16_t& code) {
  const wint_t key = _getwch();
  if (key == WEOF) return false;
  code = static_cast<char16_t>(key);
  return true;
}

void echoKey(std::u16string_view text) {
  for (char16_t c : text) (void)_putwch(static_cast<wchar_t>(c));
}

void eraseShownText(std::u16string_view shown) {
  // The columns the text took: its length in the ANSI code page, double-byte characters two.
  const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(shown.data()),
                                    static_cast<int>(shown.size()), nullptr, 0, nullptr, nullptr);
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info) || info.dwSize.X <= 0) return;
  const SHORT width = info.dwSize.X;
  const SHORT x = info.dwCursorPosition.X;
  const SHORT y = info.dwCursorPosition.Y;
  moveTo(console, y);
  writeSpaces(console, x);
  const int above = n / width;
  for (int k = 1; k <= above && y - k >= 0; ++k) {
    moveTo(console, static_cast<SHORT>(y - k));
    writeSpaces(console, width);
  }
  const int top = y - above;
  moveTo(console, static_cast<SHORT>(top < 0 ? 0 : top));
}
