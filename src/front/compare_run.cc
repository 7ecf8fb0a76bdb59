#include "front/compare_run.h"

#include <string>

#include "compare/compare.h"
#include "front/hive_notice.h"
#include "front/run_state.h"
#include "front/start_key.h"
#include "listing/context.h"
#include "platform/file.h"

namespace {

// The longest path Windows takes (in UTF-16 units, with the long-path prefix).
constexpr std::size_t kMaxLongPath = 32767;

std::u16string shownPath(const std::u16string& rootName, const std::u16string& path) {
  std::u16string out = rootName;
  if (!path.empty()) {
    out.push_back(u'\\');
    out.append(path);
  }
  return out;
}

}  // namespace

void compareStartKeys(RunState& run, ListingContext& listing, const StartKeys& keys) {
  const OptionSet& options = run.options;
  CompareContext compare{.listing = listing,
                         .baseline = run.baseline,
                         .form = options.listing.jsonLines  ? CompareForm::Json
                                 : options.listing.regFile ? CompareForm::RegFile
                                                           : CompareForm::Text,
                         .baselinePath = {}};
  // Formed as the "hive" field is: the full path, without the output file's length limit.
  if (options.listing.jsonLines && !fullPath(options.compareFile, kMaxLongPath, compare.baselinePath)) {
    compare.baselinePath = options.compareFile;
  }
  CompareStart start;
  start.currentPath = keys.currentPath;
  start.currentFullPath = shownPath(options.listing.rootName, keys.currentPath);
  start.currentExists = keys.currentExists;
  // Without "/h" the baseline hive's root stands for the live key, and is shown by its name.
  start.basePath = keys.baselinePath;
  start.baseFullPath = options.hiveGiven ? shownPath(options.listing.rootName, keys.baselinePath) : start.currentFullPath;
  start.baseExists = keys.baselineExists;
  HiveLossTeller baselineTeller{.run = &run, .notice = &run.baselineNotice, .file = options.compareFile};
  compare.baselineDamage = damageMetBy(baselineTeller);
  compareTrees(compare, start);
}
