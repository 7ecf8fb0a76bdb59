#pragma once
// A registry editor file ("/x"): "[path]", a line per value as the registry editor writes it
// (reg_text.h), and the empty line that ends every key. The file's first lines come from the
// walk, before any key.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "listing/key_form.h"
#include "listing/value_render.h"

struct RegForm {
  std::size_t start = 0;      ///< where the key's lines start in the sink's text
  std::size_t headerEnd = 0;  ///< where its value lines start
  std::vector<ValueEntry> entries;  ///< "/o": the kept values; their names in `names`
  std::u16string names;
  std::u16string sorted;      ///< "/o": the value lines in order
  std::u16string partsLine;   ///< "/e": the comment after its values when parts could not be read
  std::u16string dataText;    ///< data text nobody sees, made for its search text
};

void beginKey(RegForm& form, FormSink& sink, const KeyHead& head);
std::u16string_view addValue(RegForm& form, FormSink& sink, const ValueRecord& value, std::u16string* search);
void settleValue(RegForm& form, FormSink& sink, const ValueRecord& value, bool keep);
inline void selectKey(RegForm& /*form*/, FormSink& /*sink*/) {}
void endKey(RegForm& form, FormSink& sink, bool selected);
void putAccessError(RegForm& form, FormSink& sink, std::u16string_view path);
inline constexpr bool listsValues(const RegForm& /*form*/) { return true; }
