#pragma once
// What the OS's own command lines allow beside the "/" options, and what the arguments carry.
#include <string_view>

struct CommandLineConventions {
  /// An absolute path begins with "/" (POSIX): an argument that begins with "/" and holds a
  /// second "/" names a path, since no option holds one.
  bool slashPaths = false;
  /// "--help" and "--version" as the only argument are understood (POSIX).
  bool longOptions = false;
};

CommandLineConventions commandLineConventions();

/// True when `argument` holds bytes that did not decode in the locale's character set (POSIX,
/// where arguments arrive as bytes); always false where they arrive as UTF-16.
[[nodiscard]] bool holdsUndecodedBytes(std::u16string_view argument);
