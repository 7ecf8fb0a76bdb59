#include "front/overwrite_prompt.h"

#include "output/writer.h"

// Interim: until the console line editor lands, an existing file is kept (answer No).
bool askOverwrite(OutputWriter& writer, std::u16string_view question) {
  (void)writer;
  (void)question;
  return false;
}
