#pragma once
#include <cstdint>

inline constexpr std::uint16_t kLangJapanese = 0x0411;

/// The user's default user-interface language id (0x0411 for Japanese).
std::uint16_t userUiLanguage();
