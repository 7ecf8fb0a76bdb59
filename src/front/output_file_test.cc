/*
 * Runs checkOutputPath on real paths under a temporary folder and compares the outcome with table
 * rows. The fixture builds one existing subfolder and one plain file, and the tests derive their
 * arguments from these, from the current folder or from the file system root. Every row goes
 * through one helper, which also checks that a rejected argument leaves the output string alone.
 * No output file is opened; only the path check is covered.
 */
#include "front/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "text/utf.h"

namespace {

namespace fs = std::filesystem;

struct PathRow {
  std::string what;
  std::u16string argument;
  bool accepted;
  std::u16string fullPath;  // when accepted
  MessageId error;          // when not: always with the argument as typed
};

class OutputPath : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest may run the tests of this suite at once.
    base = fs::temp_directory_path() /
           (std::string("kestrun_output_path_test_") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(std::random_device{}()));
    // Clear first, so that nothing left under this name can make a "missing" path exist.
    fs::remove_all(base);
    fs::create_directories(base / "sub");
    std::ofstream(base / "file.txt") << "x";
  }
  void TearDown() override { fs::remove_all(base); }

  std::u16string at(const std::u16string& tail) const { return base.u16string() + sep + tail; }

  fs::path base;
  const std::u16string sep = std::u16string(1, static_cast<char16_t>(fs::path::preferred_separator));
};

void check(const PathRow& row) {
  SCOPED_TRACE(row.what);
  // A marker value, to show that a rejection does not write to the output.
  std::u16string full = u"untouched";
  Diagnostic error;
  const bool accepted = checkOutputPath(row.argument, full, error);
  // Fatal only for this helper: it returns here, and the caller goes on with its next row.
  ASSERT_EQ(accepted, row.accepted);
  if (accepted) {
    EXPECT_EQ(toUtf8(full), toUtf8(row.fullPath));
  } else {
    EXPECT_EQ(full, u"untouched");
    EXPECT_EQ(error.id, row.error);
    EXPECT_EQ(toUtf8(error.prefix), toUtf8(row.argument));
  }
}

}  // namespace

TEST_F(OutputPath, ArgumentsAgainstResults) {
  const std::u16string s = sep;
  const std::u16string cwd = fs::current_path().u16string();
  // The order of checks shows in the wildcard rows: a missing folder is reported before a
  // forbidden character in the name. Only the folder part has to exist, so a trailing separator,
  // which leaves the name empty, passes.
  const PathRow rows[] = {
      {"plain file", at(u"out.txt"), true, at(u"out.txt"), {}},
      {"relative path becomes full", u"out.txt", true, cwd + s + u"out.txt", {}},
      {"dot segments resolved", at(u"sub" + s + u".." + s + u"." + s + u"out.txt"), true, at(u"out.txt"), {}},
      {"existing folder passes", at(u"sub"), true, at(u"sub"), {}},
      {"trailing separator kept", at(u"sub" + s), true, at(u"sub" + s), {}},
      {"missing folder", at(u"nodir" + s + u"out.txt"), false, {}, MessageId::FolderNotFound},
      {"a file as the folder", at(u"file.txt" + s + u"out.txt"), false, {}, MessageId::FolderNotFound},
      {"wildcard in an existing folder", at(u"o*.txt"), false, {}, MessageId::FileNameInvalid},
      {"wildcard in a missing folder", at(u"nodir" + s + u"o?.txt"), false, {}, MessageId::FolderNotFound},
      {"forbidden character in the extension", at(u"out.t>t"), false, {}, MessageId::FileNameInvalid},
  };
  for (const PathRow& row : rows) check(row);
}

TEST_F(OutputPath, ForbiddenCharacters) {
  for (char16_t c : std::u16string_view(u"*?:\\<>|\"")) {
    if (c == sep[0]) continue;  // a separator splits the path instead
    std::u16string name = u"ab.txt";
    // Gives "a*b.txt", for example. The colon lands inside the file name, far from the second
    // position of the full path, where it would mark a drive.
    name.insert(1, 1, c);
    const std::u16string argument = at(name);
    check({toUtf8(argument), argument, false, {}, MessageId::FileNameInvalid});
  }
}

TEST_F(OutputPath, LengthLimits) {
  // The full path may take 259 characters; the folder is checked only once the path fits.
  const std::u16string missing = at(u"missing" + sep);
  // Keeps the subtraction below from wrapping around and leaves more than 32 characters for the
  // name.
  ASSERT_LT(missing.size(), 259u - 32u);
  // FolderNotFound proves that the length was accepted, since the folder is looked up only
  // afterwards; one more character changes the error.
  const std::u16string longest = missing + std::u16string(259 - missing.size(), u'n');
  check({"259 characters", longest, false, {}, MessageId::FolderNotFound});
  check({"260 characters", longest + u"n", false, {}, MessageId::FileNameInvalid});

  // Name, extension and folder each fit 255 characters, as the runtime splits a path.
  const std::u16string root = base.root_path().u16string();
  const std::u16string n255(255, u'n');
  check({"name of 255", root + n255, true, root + n255, {}});
  check({"name of 256", root + n255 + u"n", false, {}, MessageId::FileNameInvalid});
  // The dot counts as part of the extension: 1 + 255 = 256.
  check({"extension of 256", root + u"a." + std::u16string(255, u'e'), false, {}, MessageId::FileNameInvalid});
  // The root without its separator: "C:" on Windows, empty where the root is "/".
  const std::u16string drive = root.substr(0, root.size() - 1);
  // Both separators count towards the folder but the drive does not: 1 + 253 + 1 = 255. The folder
  // does not exist, so passing the length check shows as FolderNotFound.
  check({"folder of 255", drive + sep + std::u16string(253, u'd') + sep + u"x", false, {}, MessageId::FolderNotFound});
  check({"folder of 256", drive + sep + std::u16string(254, u'd') + sep + u"x", false, {}, MessageId::FileNameInvalid});
}
