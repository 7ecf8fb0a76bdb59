#include "output/writer.h"

#include <gtest/gtest.h>

#include <random>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/text_codec.h"
#include "text/utf.h"

namespace {

namespace fs = std::filesystem;

// What a wide text stream on Windows writes for `lines`: UTF-16LE, every line feed as CR LF.
std::string expectedFileBytes(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (const char16_t c : text) {
    if (c == u'\n') out.append("\r\0", 2);
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace

// Line feeds at every position of a step of sixteen units, next to each other, at both ends and
// in long runs without one: the file holds exactly what the reference conversion gives.
TEST(WriterFile, LineFeedsAnywhereBecomeCrLf) {
  std::u16string joined;
  std::u16string lines[] = {u"", u"\n", u"\n\n\n", u"short", u"x\u00E9\u8A2D\U0001F600y", std::u16string(300, u'a')};
  std::u16string more[40];
  for (std::size_t i = 0; i < std::size(more); ++i) {
    more[i] = std::u16string(i, u'b');
    for (std::size_t at = i; at < i + 40; at += 1 + at % 9) more[i].insert(at % (more[i].size() + 1), 1, u'\n');
    more[i].push_back(static_cast<char16_t>(0x0A00));  // a unit whose low byte is a line feed's
    more[i].push_back(static_cast<char16_t>(0x000B));
  }

  // A folder of this process's own: the suites of several checkouts may run at once.
  const fs::path dir = fs::temp_directory_path() / ("kestrun_writer_test-" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  OsFile file;
  ASSERT_EQ(createOutputFile((dir / "out.txt").u16string(), file), 0u);
  OutputWriter writer;
  attachOutputFile(writer, file);
  for (const auto& group : {std::span<std::u16string>(lines), std::span<std::u16string>(more)}) {
    for (const std::u16string& line : group) {
      writeLine(writer, line);
      joined += line;
      joined += u'\n';
    }
  }
  // Past the buffer size: the line that does not fit goes out after what came before it.
  const std::u16string big = std::u16string(700'000, u'c') + u"\nend";
  writeLine(writer, big);
  joined += big + u'\n';
  ASSERT_TRUE(closeOutputFile(writer));

  std::ifstream in(dir / "out.txt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(bytes == expectedFileBytes(joined));
  in.close();
  fs::remove_all(dir);
}

// Redirected standard output converts big texts piece by piece: a surrogate pair is never cut in
// two at a piece's end, whichever of its halves would fall there, and pieces of three bytes a
// unit, the most UTF-8 takes, follow ASCII in one buffer without overrunning it.
TEST(WriterStdout, BigTextsKeepEverySurrogatePairWhole) {
  std::u16string text;
  for (std::size_t lead = 0; lead < 2; ++lead) {
    text += std::u16string(lead, u'x');
    for (std::size_t i = 0; i < 300'000; ++i) text += u"\U0001F600";  // two units each
    text += u'\n';
  }
  text += std::u16string(100'000, u'a') + std::u16string(400'000, u'\u8A2D') + u'\n';
  OutputWriter writer;
  writer.narrowCodePage = kCodePageUtf8;
  testing::internal::CaptureStdout();
  writeLine(writer, text);
  flushOutput(writer);
  std::string captured = testing::internal::GetCapturedStdout();
  // The Windows runtime writes each line feed of a redirected stream as CR LF.
  for (std::size_t at = 0; (at = captured.find("\r\n", at)) != std::string::npos;) captured.erase(at, 1);
  EXPECT_TRUE(captured == toUtf8(text) + "\n");
}

namespace {

// Listing bytes as the JSON listing hands them over: many short pieces, some lines far longer
// than one hand-over, characters of one to four bytes.
std::string utf8Pieces(OutputWriter& writer) {
  std::string all;
  const auto put = [&](const std::string& piece) {
    writeBytes(writer, piece);
    all += piece;
  };
  for (int line = 0; line < 3; ++line) {
    put("{\"x\":[");
    for (int i = 0; i < 40'000 * line + 3; ++i)
      put(i == 0 ? "\"a\xc3\xa9\xe8\xa8\xad\xf0\x9f\x98\x80\"" : ",\"0123456789abcdef\"");
    put("]}\n");
  }
  return all;
}

}  // namespace

// UTF-8 mode: the file gets the bytes as they are, in order, without a byte-order mark and with
// LF line ends, on both builds; so does redirected standard output.
TEST(WriterUtf8, FileAndRedirectedStdoutGetTheBytesAsTheyAre) {
  const fs::path dir =
      fs::temp_directory_path() / ("kestrun_writer_utf8_test-" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  OsFile file;
  ASSERT_EQ(createOutputFile((dir / "out.json").u16string(), file), 0u);
  OutputWriter writer;
  writer.encoding = OutputEncoding::Utf8;
  attachOutputFile(writer, file);
  const std::string expected = utf8Pieces(writer);
  ASSERT_TRUE(closeOutputFile(writer));
  std::ifstream in(dir / "out.json", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), 2'000'000u);
  EXPECT_TRUE(bytes == expected);
  in.close();
  fs::remove_all(dir);

  OutputWriter redirected;
  redirected.encoding = OutputEncoding::Utf8;
  testing::internal::CaptureStdout();
  const std::string sent = utf8Pieces(redirected);
  flushOutput(redirected);
  EXPECT_TRUE(testing::internal::GetCapturedStdout() == sent);

  OutputWriter memory;
  memory.encoding = OutputEncoding::Utf8;
  memory.sink = SinkKind::Memory;
  writeBytes(memory, "{\"\xe8\xa8\xad\"}\n");
  EXPECT_EQ(memory.memory, u"{\"\u8a2d\"}\n");
}
