/*
 * Tests the source's kind and root before comparing the subkey's name.
 */
#include "listing/enumerate.h"

#include "text/case_fold.h"

bool skipsDrivers(const RegistrySource& source, std::u16string_view name) {
  return source.kind == SourceKind::Live && source.rootKey == HKEY_LOCAL_MACHINE && equalFoldAz(name, u"DRIVERS");
}
