#pragma once
// The key block: "[path]", "<Deleted>", "<Modified> …" and "<Class> …" (without "/l"), then a
// line per value, blocks separated by an empty line. A key's block is composed in place at the
// end of its sink's text, so that blocks are converted together; an unselected key is cut off.
#include <cstddef>
#include <string_view>
#include <vector>

#include "listing/key_form.h"
#include "listing/value_render.h"

struct BlocksForm {
  std::size_t start = 0;      ///< where the key's block starts in the sink's text
  std::size_t headerEnd = 0;  ///< where its value lines start
  std::size_t valueMark = 0;  ///< where the value offered last starts
  ValueEntry offered;         ///< the value offered last
  std::vector<ValueEntry> entries;  ///< "/o": the kept values, live ones first
  std::size_t liveEntries = 0;
  std::u16string sorted;      ///< "/o": the value lines in order
  std::u16string partsLine;   ///< "/e": the line after its values when parts could not be read
};

void beginKey(BlocksForm& form, FormSink& sink, const KeyHead& head);
std::u16string_view addValue(BlocksForm& form, FormSink& sink, const ValueRecord& value, std::u16string* search);
void settleValue(BlocksForm& form, FormSink& sink, const ValueRecord& value, bool keep);
inline void selectKey(BlocksForm& /*form*/, FormSink& /*sink*/) {}
void endKey(BlocksForm& form, FormSink& sink, bool selected);
void putAccessError(BlocksForm& form, FormSink& sink, std::u16string_view path);
inline constexpr bool listsValues(const BlocksForm& /*form*/) { return true; }
