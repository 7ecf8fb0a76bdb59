#pragma once
// The lines of a registry editor file (.reg): what an import takes back, in the form the
// registry editor writes. Lines end in "\n"; the writer makes them CR LF.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::u16string_view kRegFileFirstLines = u"Windows Registry Editor Version 5.00\n\n";

/// "[path]\n".
void appendRegKeyLine(std::u16string_view path, std::u16string& out);

/// "[-path]\n": the key and everything below it removed.
void appendRegRemovedKeyLine(std::u16string_view path, std::u16string& out);

/// One value: `"name"=` (`@=` for the default value), the data by its type, "\n". Data that the
/// quoted or dword: form would not give back byte for byte is written as hex(N):, and long
/// hex data wraps as the registry editor wraps it.
void appendRegValueLine(std::u16string_view name, std::uint32_t type, std::span<const std::byte> data,
                        std::u16string& out);

/// `"name"=-\n`: the value removed.
void appendRegRemovedValueLine(std::u16string_view name, std::u16string& out);

/// Whether a REG_SZ's bytes are text and its one terminating null, so that the quoted form
/// gives them back: an even length of at least one unit, a null last, no null before it.
[[nodiscard]] bool isWellFormedRegString(std::span<const std::byte> data);
