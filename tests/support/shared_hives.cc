/*
 * Loads the shared hive files whole into memory for the tests. sharedHives takes the folder fixed
 * at build time, looks through it and its dirty subfolder without going deeper, and reads each
 * file it keeps through fileBytes. Nothing is cached, so another call reads the disk again.
 */
#include "support/shared_hives.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

std::filesystem::path sharedHivesFolder() { return KESTRUN_SHARED_HIVES; }

std::vector<SharedHive> sharedHives() {
  const std::filesystem::path folder = sharedHivesFolder();
  std::vector<SharedHive> hives;
  if (!std::filesystem::is_directory(folder)) {
    std::cout << "no shared test hives at " << folder.string() << "\n";
    return hives;
  }
  for (const std::filesystem::path& dir : {folder, folder / "dirty"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // Matches .log anywhere in the name, so endings such as .log1 are left out too.
      if (!entry.is_regular_file() || entry.path().extension() == ".md" || name.find(".log") != std::string::npos) continue;
      hives.push_back({.name = std::filesystem::relative(entry.path(), folder).generic_string(),
                       .path = entry.path(),
                       .bytes = fileBytes(entry.path())});
    }
  }
  // Directory iteration has no specified order; sorting keeps runs alike.
  std::sort(hives.begin(), hives.end(), [](const SharedHive& a, const SharedHive& b) { return a.name < b.name; });
  return hives;
}

std::vector<std::byte> fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::byte> bytes;
  std::transform(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), std::back_inserter(bytes),
                 [](char c) { return static_cast<std::byte>(c); });
  return bytes;
}
