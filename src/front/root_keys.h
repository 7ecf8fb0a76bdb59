#pragma once
// The root keys a key name may begin with, in their long and short forms.
#include <cstdint>
#include <string_view>

struct RootKeyRow {
  std::u16string_view longForm;
  std::u16string_view shortForm;
  std::uintptr_t key;
};

/// The row whose long or short form `name` begins with, followed by its end or a backslash;
/// `rest` gets what follows the form. Null when no root key begins the name.
const RootKeyRow* matchRootKey(std::u16string_view name, std::u16string_view& rest);
