#pragma once
#include <string>

#include "front/messages.h"

/// One message to report: the echoed prefix (possibly empty) and the catalogue text.
struct Diagnostic {
  MessageId id = MessageId::ParameterInvalid;
  std::u16string prefix;
  std::u16string suffix = {};  ///< after the text (the parent disk's path)
};
