#include "front/output_file.h"

#include "front/overwrite_prompt.h"
#include "front/run_state.h"
#include "platform/file.h"

namespace {

// Path limits in characters, terminator included, as the Windows runtime has them.
constexpr std::size_t kMaxPath = 260;
constexpr std::size_t kMaxFolder = 256;
constexpr std::size_t kMaxName = 256;

constexpr std::u16string_view kForbidden = u"*?:\\<>|/\"";

}  // namespace

bool checkOutputPath(std::u16string_view argument, std::u16string& fullPathOut, Diagnostic& error) {
  std::u16string full;
  if (!fullPath(argument, kMaxPath - 1, full)) {
    error = {MessageId::FileNameInvalid, std::u16string(argument)};
    return false;
  }
  std::size_t nameStart = full.size();
  while (nameStart > 0 && !isPathSeparator(full[nameStart - 1])) --nameStart;
  const std::u16string_view folder(full.data(), nameStart);
  const std::u16string_view name(full.data() + nameStart, full.size() - nameStart);
  // Parts longer than the runtime's split buffers cannot name a file there: report the name.
  if (folder.size() >= kMaxFolder + 2 || name.size() >= kMaxName) {
    error = {MessageId::FileNameInvalid, std::u16string(argument)};
    return false;
  }
  if (!pathExists(folder)) {
    error = {MessageId::FolderNotFound, std::u16string(argument)};
    return false;
  }
  if (name.find_first_of(kForbidden) != std::u16string_view::npos) {
    error = {MessageId::FileNameInvalid, std::u16string(argument)};
    return false;
  }
  fullPathOut = full;
  return true;
}

bool openOutputFile(RunState& run) {
  OptionSet& options = run.options;
  if (options.outputFile.empty()) return true;
  if (pathExists(options.outputFile) && options.overwritePrompt) {
    // Without a console on standard error there is no one to ask: the file is kept.
    if (!run.writer.stderrConsole) return false;
    std::u16string question = options.outputFile;
    question.append(messageText(MessageId::OverwriteQuestion, options.language));
    if (!askOverwrite(run.writer, question)) return false;
  }
  OsFile file;
  if (createOutputFile(options.outputFile, file) != 0) {
    reportError(run.writer, options.language, options.outputFile, MessageId::FileOpenFailed);
    return false;
  }
  attachOutputFile(run.writer, file);
  return true;
}
