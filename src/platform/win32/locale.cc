/*
 * Reports the user's Windows interface language as a 16-bit language identifier.
 */
#include "platform/locale.h"

#include <windows.h>

std::uint16_t userUiLanguage() { return GetUserDefaultUILanguage(); }
