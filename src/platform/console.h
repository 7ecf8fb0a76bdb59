#pragma once
// Console and standard-stream services. One implementation per OS (posix/, win32/).
#include <cstdint>
#include <string_view>

enum class StdStream : std::uint8_t { Output, Error };

/// Facts about the standard streams, taken once at start.
struct ConsoleFacts {
  bool stdoutIsConsole = false;
  bool stderrIsConsole = false;
  std::int32_t width = 80;              ///< screen-buffer columns of the stdout console; 80 otherwise
  std::uint32_t consoleOutputCodePage = 0;  ///< 0 when there is no console
};

ConsoleFacts queryConsoleFacts();

/// Writes UTF-16 text to a console stream as it is (U+0000 included). Failures are ignored.
void writeConsoleText(StdStream stream, std::u16string_view text);

/// Writes bytes to the buffered narrow stream (text mode: LF becomes the platform's line end).
/// Returns false when the stream reports a failure.
bool writeStreamBytes(StdStream stream, std::string_view bytes);

/// From now on the narrow stream writes bytes as they are (no LF to CR LF where text mode has it).
void setStreamBinary(StdStream stream);

/// Flushes the narrow stream.
void flushStream(StdStream stream);
