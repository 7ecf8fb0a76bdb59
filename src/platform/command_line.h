#pragma once
// What the OS's own command lines allow beside the "/" options, and what the arguments carry.
#include <string>
#include <string_view>
#include <vector>

struct CommandLineConventions {
  /// An absolute path begins with "/" (POSIX): an argument that begins with "/" and holds a
  /// second "/" names a path, since no option holds one.
  bool slashPaths = false;
  /// "--help" and "--version" as the only argument are understood (POSIX).
  bool longOptions = false;
  /// An argument that begins with "-" is an option by the OS's habit (POSIX): refused, never taken
  /// for a key name or an output file ("-s" would become a file). "--help", "--version" and a lone
  /// "-" are not refused; a file whose name begins with "-" is given as "./-name".
  bool dashOptions = false;
};

CommandLineConventions commandLineConventions();

/// The arguments after the program's name, in UTF-16. POSIX: bytes in the locale's character set,
/// decoded without loss (see native_text.h), so that file names reach the file system as typed.
std::vector<std::u16string> commandArguments(int argc, char** argv);
/// Windows: UTF-16 already.
std::vector<std::u16string> commandArguments(int argc, wchar_t** argv);

/// True when `argument` holds bytes that did not decode in the locale's character set (POSIX,
/// where arguments arrive as bytes); always false where they arrive as UTF-16.
[[nodiscard]] bool holdsUndecodedBytes(std::u16string_view argument);
