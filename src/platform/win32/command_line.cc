#include "platform/command_line.h"

// Arguments arrive as UTF-16 and "/" begins only options: the grammar stays as it always was.
CommandLineConventions commandLineConventions() { return {}; }

bool holdsUndecodedBytes(std::u16string_view) { return false; }
