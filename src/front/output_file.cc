#include "front/output_file.h"

#include "front/overwrite_prompt.h"
#include "output/writer.h"
#include "platform/file.h"

namespace {

// Path limits in characters, terminator included, as the Windows runtime has them.
constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kMaxComponent = 256;  // folder, name and extension each

constexpr std::u16string_view kForbidden = u"*?:\\<>|/\"";

}  // namespace

bool checkOutputPath(std::u16string_view argument, std::u16string& fullPathOut, Diagnostic& error) {
  const Diagnostic invalidName{MessageId::FileNameInvalid, std::u16string(argument)};
  std::u16string full;
  if (!fullPath(argument, kMaxPath - 1, full)) {
    error = invalidName;
    return false;
  }
  // Split as the runtime does: drive ("C:" on Windows only), folder with its trailing
  // separator, name, and extension from the last dot of the name.
  const std::size_t driveLength = full.size() >= 2 && full[1] == u':' && !isPathSeparator(full[0]) ? 2 : 0;
  std::size_t nameStart = full.size();
  while (nameStart > driveLength && !isPathSeparator(full[nameStart - 1])) --nameStart;
  const std::u16string_view folder(full.data(), nameStart);
  const std::u16string_view name(full.data() + nameStart, full.size() - nameStart);
  const std::size_t dot = name.rfind(u'.');
  const std::size_t stemLength = dot == std::u16string_view::npos ? name.size() : dot;
  // A component longer than the runtime's split buffers names no file there: report the name.
  if (folder.size() - driveLength >= kMaxComponent || stemLength >= kMaxComponent ||
      name.size() - stemLength >= kMaxComponent) {
    error = invalidName;
    return false;
  }
  if (!pathExists(folder)) {
    error = {MessageId::FolderNotFound, std::u16string(argument)};
    return false;
  }
  if (name.find_first_of(kForbidden) != std::u16string_view::npos) {
    error = invalidName;
    return false;
  }
  fullPathOut = full;
  return true;
}

bool openOutputFile(OutputWriter& writer, std::u16string_view path, bool askFirst, UiLanguage language) {
  if (pathExists(path) && askFirst) {
    std::u16string question(path);
    question.append(messageText(MessageId::OverwriteQuestion, language));
    if (!askOverwrite(writer, question)) return false;
  }
  OsFile file;
  if (createOutputFile(path, file) != 0) {
    reportError(writer, language, path, MessageId::FileOpenFailed);
    return false;
  }
  attachOutputFile(writer, file);
  return true;
}
