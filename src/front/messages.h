#pragma once
// The bilingual message catalogue and the one way a diagnostic is written.
#include <cstdint>
#include <string_view>

struct OutputWriter;

enum class UiLanguage : std::uint8_t { Japanese = 0, English = 1 };

enum class MessageId : std::uint8_t {
  Usage,
  ParameterInvalid,
  EmptyParameter,
  ParameterAlreadySpecified,
  ParametersConflict,
  SNeedsFk,
  ANeedsFnOrFd,
  HiveFileNotSpecified,
  FileNotFound,
  KeyNameNotSpecified,
  DateNotSpecified,
  DateInvalid,
  DataTypeNotSpecified,
  SearchValueNotSpecified,
  SearchTargetNotSpecified,
  OutputFileNotSpecified,
  InvalidRootKey,
  InvalidKeyName,
  KeyNotFound,
  FolderNotFound,
  FileNameInvalid,
  FileOpenFailed,
  OverwriteQuestion,
  FileWriteFailed,
  TransactionLogApplied,  ///< after the path of a log applied to a dirty hive
  HiveDirtyNoLog,         ///< after the hive-file argument: dirty, and no log could be applied
  HiveDamaged,            ///< after the hive-file argument: parts of the hive could not be read
  NoHiveFound,            ///< after the "/h" folder: the search found no hive
  MoreThanOneInstallation,  ///< after the "/h" folder: two installations' hives in it
  HiveRepaired,           ///< after the hive-file argument: its only damage was read past, nothing lost
  KeyPartsUnreadable,     ///< after "Error: " and a key's path ("/e"): parts of the key could not be read
  CharactersReplaced,     ///< alone, after "/x" to redirected standard output that wrote "?" for some
  FileSystemDamaged,      ///< after a path inside a disk image: the structures on its way could not be read
  ContainerDamaged,       ///< after a container's path (an E01, a VHD, ...): parts of it could not be read
  ParentDiskNotFound,     ///< after a differencing disk's path, before the parent's path it names
  ContainerLogUnapplied,  ///< after a VHDX's path: its log holds writes not in place, so it is not read
};

/// The text of `id` in `language`.
std::u16string_view messageText(MessageId id, UiLanguage language);

/// Japanese only for a Japanese user interface on console code page 932 or 65001.
UiLanguage chooseLanguage(std::uint32_t consoleOutputCodePage, std::uint16_t uiLanguage);

/// Writes `prefix`, the message text and `suffix`, with a newline, to standard error.
void reportError(OutputWriter& writer, UiLanguage language, std::u16string_view prefix, MessageId id,
                 std::u16string_view suffix = {});
