/*
 * Finds the root key at the start of a key name: "hklm\Software" gives the HKEY_LOCAL_MACHINE row
 * and "\Software" as the rest.
 */
#include "front/root_keys.h"

#include <array>

#include "platform/registry_types.h"
#include "text/case_fold.h"

namespace {

// No form here begins another, so the early null in matchRootKey hides no later row; a new row
// must keep that.
constexpr std::array<RootKeyRow, 5> kRootKeyTable{{
    {u"HKEY_CLASSES_ROOT", u"HKCR", HKEY_CLASSES_ROOT},
    {u"HKEY_CURRENT_USER", u"HKCU", HKEY_CURRENT_USER},
    {u"HKEY_LOCAL_MACHINE", u"HKLM", HKEY_LOCAL_MACHINE},
    {u"HKEY_USERS", u"HKU", HKEY_USERS},
    {u"HKEY_CURRENT_CONFIG", u"HKCC", HKEY_CURRENT_CONFIG},
}};

}  // namespace

const RootKeyRow* matchRootKey(std::u16string_view name, std::u16string_view& rest) {
  for (const RootKeyRow& row : kRootKeyTable) {
    for (std::u16string_view form : {row.longForm, row.shortForm}) {
      if (!startsWithFoldAz(name, form)) continue;
      const std::u16string_view after = name.substr(form.size());
      // The first form that begins the name decides: "HKUS" is no key of HKU.
      if (!after.empty() && after.front() != u'\\') return nullptr;
      // A view into `name`'s characters, set only on a match.
      rest = after;
      return &row;
    }
  }
  return nullptr;
}
