/*
 * An exact match returns at once wherever it stands, while case-only matches are held until the
 * scan ends and the smallest wins, whatever the order of `names`.
 */
#include "evidence/log_names.h"

#include "text/case_fold.h"

std::u16string logName(const std::vector<std::u16string>& names, std::u16string_view hiveName,
                       std::u16string_view suffix) {
  std::u16string wanted(hiveName);
  wanted.append(suffix);
  std::u16string best;
  for (const std::u16string& name : names) {
    if (name == wanted) return name;
    if (equalFoldAz(name, wanted) && (best.empty() || name < best)) best = name;
  }
  return best;
}
