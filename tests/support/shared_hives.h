#pragma once
// The real hives made on Windows, read from one folder beside the clone (CMake's
// KESTRUN_SHARED_HIVES). A plain clone has no such folder: what reads it says so and goes on
// without.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct SharedHive {
  std::string name;  ///< below the folder: "CompHive", "dirty/transactions_NTUSER.DAT"
  std::filesystem::path path;
  std::vector<std::byte> bytes;
};

/// The folder of the shared hives; it may be missing.
std::filesystem::path sharedHivesFolder();

/// The hive files of the folder and of its dirty/ (their logs and notes left out), sorted by name;
/// empty, after a line on standard output that says so, where the folder is missing. Files that
/// are no hives (GarbageHive, TruncatedHive) are among them.
std::vector<SharedHive> sharedHives();

/// The bytes of the file at `path`; empty when it cannot be read.
std::vector<std::byte> fileBytes(const std::filesystem::path& path);
