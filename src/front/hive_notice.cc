/*
 * Reports damage to a hive at most once for each HiveNotice: losses and repairs share its `told`
 * flag, so a loss silences the repair message. A repair is only noted at the opening, and
 * tellRepairAtEnd must run after the listing to report it.
 */
#include "front/hive_notice.h"

#include "front/messages.h"
#include "front/run_state.h"

void tellDamageAtOpen(RunState& run, HiveNotice& notice, std::u16string_view file, HiveDamage damage) {
  if (damage == HiveDamage::Lost) tellHiveLoss(run, notice, file);
  if (damage == HiveDamage::Repaired) notice.repaired = true;
}

void tellHiveLoss(RunState& run, HiveNotice& notice, std::u16string_view file) {
  if (notice.told) return;
  notice.told = true;
  reportError(run.writer, run.options.language, file, MessageId::HiveDamaged);
}

void tellRepairAtEnd(RunState& run, HiveNotice& notice, std::u16string_view file) {
  if (!notice.repaired || notice.told) return;
  notice.told = true;
  flushOutput(run.writer);  // after the listing, when both go to one place
  reportError(run.writer, run.options.language, file, MessageId::HiveRepaired);
}

DamageMet damageMetBy(HiveLossTeller& teller) {
  auto tell = [](void* context) {
    // The lambda captures nothing; the teller reaches it through `context`.
    HiveLossTeller& own = *static_cast<HiveLossTeller*>(context);
    tellHiveLoss(*own.run, *own.notice, own.file);
  };
  return DamageMet{.tell = tell, .context = &teller, .told = teller.notice->told};
}
