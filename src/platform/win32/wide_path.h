#pragma once
// UTF-16 text as the zero-terminated wide string the Windows API takes.
#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

/// A zero-terminated copy of `text` for a W function.
inline std::wstring toWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
