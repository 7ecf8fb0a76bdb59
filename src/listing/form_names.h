#pragma once
// Key names only ("/b"): a line with the key's full path (" <Deleted>" after a deleted key's,
// " <Damaged>" after that of a key found in a damaged part),
// and with "/bs" one for each direct subkey. A value only decides whether its key is named.
#include <string>
#include <string_view>

#include "listing/key_form.h"

struct NamesForm {
  std::u16string_view path;   ///< the key's, while it is listed
  KeyKind kind = KeyKind::Live;
  std::u16string partsLine;   ///< "/e": the line after its own when parts could not be read
  std::u16string dataText;    ///< data text nobody sees, made for its search text
};

void beginKey(NamesForm& form, FormSink& sink, const KeyHead& head);
std::u16string_view addValue(NamesForm& form, FormSink& sink, const ValueRecord& value, std::u16string* search);
inline void settleValue(NamesForm& /*form*/, FormSink& /*sink*/, const ValueRecord& /*value*/, bool /*keep*/) {}
inline void selectKey(NamesForm& /*form*/, FormSink& /*sink*/) {}
void endKey(NamesForm& form, FormSink& sink, bool selected);
void putAccessError(NamesForm& form, FormSink& sink, std::u16string_view path);
inline constexpr bool listsValues(const NamesForm& /*form*/) { return false; }

/// Writes the name line of the subkey `name` of the key at `parentPath` ("/bs").
void putSubkeyNameLine(LineSink& sink, std::u16string_view parentPath, const SubkeyRecord& subkey);
