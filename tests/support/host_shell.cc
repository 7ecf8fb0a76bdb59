#include "support/host_shell.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

namespace {

// A Windows build whose environment names Wine's loader: Wine copies the host's environment in.
bool underWine() { return std::filesystem::path::preferred_separator == '\\' && std::getenv("WINELOADER") != nullptr; }

}  // namespace

std::filesystem::path hostTempDirectory() {
  return underWine() ? std::filesystem::path("Z:\\tmp") : std::filesystem::temp_directory_path();
}

std::string hostPath(const std::filesystem::path& path) {
  if (!underWine()) return path.string();
  std::string text = path.string();
  if (text.size() >= 2 && (text[0] == 'Z' || text[0] == 'z') && text[1] == ':') text.erase(0, 2);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

int runHostCommand(const std::string& command) {
  if (!underWine()) return std::system(command.c_str());
  // "start /unix" returns once the program is started: the script leaves its status in a file,
  // renamed into place so that it is never read half written.
  const std::filesystem::path dir =
      hostTempDirectory() / ("kestrun-host-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  const std::string status = hostPath(dir / "status");
  std::ofstream(dir / "run.sh", std::ios::binary)
      << "(" << command << ")\necho $? >'" << status << ".part' && mv '" << status << ".part' '" << status << "'\n";
  int result = -1;
  if (std::system(("start /unix /bin/sh " + hostPath(dir / "run.sh")).c_str()) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!std::filesystem::exists(dir / "status") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(dir / "status");
    if (!(in >> result)) result = -1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}

bool hostHasProgram(const std::string& program) {
  return runHostCommand("command -v " + program + " >/dev/null 2>&1") == 0;
}
