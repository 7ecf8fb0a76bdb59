/*
 * Runs one comparison: ties the sink to the listing's writer, lets compareOnThreads do the walk
 * or, when that returns false, walks both sides here, then passes on the sink's output.
 */
#include "compare/compare.h"

#include "compare/compare_tasks.h"
#include "compare/compare_walk.h"
#include "listing/context.h"
#include "listing/reg_text.h"

void compareTrees(CompareContext& compare, const CompareStart& start) {
  ListingContext& listing = compare.listing;
  attachLineSink(compare.sink, listing.writer);
  // Goes out ahead of the walk, so a patch between equal hives still holds these lines.
  if (compare.form == CompareForm::RegFile) appendListingText(compare.sink.out, kRegFileFirstLines);
  if (!compareOnThreads(compare, start)) {
    Compare c{.context = compare,
              .options = listing.options,
              .base = {.source = compare.baseline, .openPath = {}, .fullPath = {}},
              .current = {.source = listing.source, .openPath = {}, .fullPath = {}}};
    c.rootLength = listing.options.rootName.size();
    // The walk enters keys up to one level past the deepest allowed (entersSubkey).
    c.levels.resize(kMaxKeyDepth + 2);
    walkFromStart(c, start);
  }
  passOnAll(compare.sink);
}
