#pragma once
// Conversion of UTF-16 text to the narrow code pages used for redirected streams.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint32_t kCodePageUtf8 = 65001;
inline constexpr std::uint32_t kCodePageAnsi = 0;  ///< the system ANSI code page (the locale's own charset on POSIX)

/// Appends `text` converted to `codePage` to `out`, the whole text including any U+0000.
/// Characters the code page cannot hold come out as its default character ("?"); returns
/// whether any did.
bool appendNarrow(std::u16string_view text, std::uint32_t codePage, std::string& out);

/// Whether appendNarrow writes `codePage` exactly as appendUtf8 (text/utf.h) does, so that a
/// caller may convert with putUtf8 straight into a buffer of its own.
[[nodiscard]] bool narrowIsUtf8(std::uint32_t codePage);

/// As appendNarrow, for texts that echo command-line arguments (messages on standard error): a
/// byte of an argument that did not decode in the locale (POSIX) is written back as itself, so
/// that a file name shows as typed.
void appendNarrowAsTyped(std::u16string_view text, std::uint32_t codePage, std::string& out);

/// Console columns `text` takes: its byte count in the ANSI code page on Windows (double-byte
/// characters count two), its terminal column count on POSIX (wide characters count two).
std::size_t consoleColumns(std::u16string_view text);
