#include "listing/key_lines.h"

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/filters.h"

namespace {

// Calls `use` with the state of the run's form: the one place that knows every form.
template <typename Use>
void withForm(KeyComposer& composer, Use&& use) {
  switch (composer.form) {
    case KeyForm::Blocks: use(composer.blocks); return;
    case KeyForm::Names: use(composer.names); return;
    case KeyForm::Json: use(composer.json); return;
    case KeyForm::RegFile: use(composer.reg); return;
  }
}

// The key's lines in `form`. A value is offered to the form, which says its display name (and
// gives its search text), and is kept when it passes the filters or its key shows all of its
// values. A deleted value of a live key is read only once the key is selected, and never selects
// it: a live key is written with "/u" exactly when it is without it, so "/u" only ever adds lines
// marked as deleted.
template <typename Form>
void listOwnLinesAs(Form& form, KeyComposer& composer, KeyHandle key, KeyKind kind) {
  ListingContext& listing = composer.listing;
  const ListingOptions& o = listing.options;
  FormSink sink{.listing = listing, .sink = composer.sink};

  KeySelection selection = selectByKeyName(o, composer.fullPath, composer.rootLength, composer.subject);
  bool& selected = selection.selected;
  beginKey(form, sink, KeyHead{.path = composer.fullPath, .kind = kind, .info = composer.info});
  if (selected) selectKey(form, sink);
  const bool live = kind == KeyKind::Live;
  const bool filtering = valueFilterActive(o);
  if (composer.info.valueCount > 0 && (listsValues(form) || !selected)) {
    (void)forEachValue(listing.source, key, composer.info, composer.valueName, composer.data, [&](const ValueRecord& value) {
      const bool deletedOfLive = value.deleted && live;
      if (deletedOfLive && (!listsValues(form) || !selected)) return false;  // the rest are deleted too
      composer.searchText.clear();
      // Data that could not be read back has nothing for the data search to find.
      std::u16string* const search = filtering && o.inData && value.dataRecovered ? &composer.searchText : nullptr;
      const std::u16string_view name = addValue(form, sink, value, search);
      const bool passes = valueSelected(o, selection, name, typeClassOf(value.type), composer.searchText);
      settleValue(form, sink, value, valueWritten(o, passes));
      if (passes && !deletedOfLive && !selected) {
        selected = true;
        selectKey(form, sink);
      }
      return listsValues(form) || !selected;
    });
  }
  endKey(form, sink, selected);
}

}  // namespace

KeyComposer::KeyComposer(ListingContext& context) : listing(context), form(keyFormOf(context.options)) {}

std::u16string_view keyPathOf(const KeyComposer& composer) {
  return keyPathBelowRoot(composer.fullPath, composer.rootLength);
}

void writeAccessError(KeyComposer& composer) {
  ListingContext& listing = composer.listing;
  if (!listing.options.showAccessErrors) return;
  FormSink sink{.listing = listing, .sink = composer.sink};
  withForm(composer, [&](auto& form) { putAccessError(form, sink, composer.fullPath); });
}

void tellDamageMet(ListingContext& listing, LineSink& sink) {
  DamageMet& damage = listing.damage;
  if (damage.told) return;
  damage.told = true;
  if (damage.tell == nullptr) return;
  // The notice goes to standard error: what the listing wrote before the damage is out first.
  passOnAll(sink);
  flushOutput(listing.writer);
  damage.tell(damage.context);
}

void listOwnLines(KeyComposer& composer, KeyHandle key, KeyKind kind) {
  if (!keyPassesDate(composer.listing.options, composer.info.lastWriteTime)) return;
  withForm(composer, [&](auto& form) { listOwnLinesAs(form, composer, key, kind); });
}
