#include "output/writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>

#include "platform/text_codec.h"
#include "text/utf.h"

namespace {

namespace fs = std::filesystem;

// What a wide text stream on Windows writes for `lines`: UTF-16LE, every line feed as CR LF.
std::string utf16leLines(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) {
    if (c == u'\n') out.append("\r\0", 2);
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

ListingBytes bytesIn(const ByteEncoding& encoding) {
  ListingBytes bytes;
  bytes.encoding = encoding;
  return bytes;
}

std::string unitBytes(std::u16string_view text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)};
}

// Lines with line feeds at every position of a step of sixteen units, next to each other and in
// long runs without one, units whose low byte is a line feed's, surrogate pairs and a lone one,
// and texts past the size at which narrow text is converted.
std::vector<std::u16string> awkwardTexts() {
  std::vector<std::u16string> texts = {u"",      u"\n", u"\n\n\n", u"short\n", u"x\u00E9\u8A2D\U0001F600y\n",
                                       u"\xD800\n", std::u16string(300, u'a') + u"\n"};
  for (std::size_t i = 0; i < 40; ++i) {
    std::u16string more(i, u'b');
    for (std::size_t at = i; at < i + 40; at += 1 + at % 9) more.insert(at % (more.size() + 1), 1, u'\n');
    more.push_back(static_cast<char16_t>(0x0A00));
    more.push_back(static_cast<char16_t>(0x000B));
    texts.push_back(more);
  }
  std::u16string pairs;
  for (std::size_t i = 0; i < 150'000; ++i) pairs += u"\U0001F600";
  texts.push_back(pairs + u"\n");
  texts.push_back(std::u16string(700'000, u'c') + u"\nend\n");
  return texts;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Each encoding against a reference conversion of its own, text by text: the bytes a composer
// hands to the writer are exactly those.
TEST(ListingBytes, EveryEncodingMatchesItsReference) {
  const std::vector<std::u16string> texts = awkwardTexts();
  struct Case {
    const char* name;
    ByteEncoding encoding;
    std::string (*reference)(std::u16string_view);
  };
  const Case cases[] = {
      {"units", {ListingEncoding::Units, 0}, unitBytes},
      {"utf16le", {ListingEncoding::Utf16le, 0}, utf16leLines},
      {"utf8", {ListingEncoding::Utf8, kCodePageUtf8}, [](std::u16string_view t) { return toUtf8(t); }},
      {"narrow", {ListingEncoding::Narrow, kCodePageUtf8}, [](std::u16string_view t) {
         std::string out;
         (void)appendNarrow(t, kCodePageUtf8, out);
         return out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListingBytes bytes = bytesIn(c.encoding);
    std::string expected;
    for (const std::u16string& text : texts) {
      appendListingText(bytes, text);
      expected += c.reference(text);
    }
    appendListingBytes(bytes, "raw");  // after the text held before it
    expected += "raw";
    settleListingBytes(bytes);
    ASSERT_EQ(bytes.size, expected.size());
    EXPECT_TRUE(std::string_view(bytes.storage.data(), bytes.size) == expected);
    EXPECT_EQ(lineFeedBytes(c.encoding), c.reference(u"\n").size());
  }
}

// A key name's line feeds in a registry editor file end no line: the file gets them without a
// CR, wherever they fall in a step of sixteen units, and a cut takes its marks with it.
TEST(ListingBytes, MarkedLineFeedsReachTheFileWithoutACr) {
  ListingBytes bytes = bytesIn({ListingEncoding::Utf16le, 0});
  std::string expected;
  for (std::size_t at = 0; at < 40; at += 3) {
    std::u16string name(at, u'n');
    name += u"\n";
    name.append(at % 5, u'm');
    if (at % 2 == 0) name += u"\r\n";
    const std::size_t from = bytes.text.size();
    bytes.text += u"[" + name + u"]\n";
    markBareLineFeeds(bytes, from, bytes.text.size() - 1);
    bytes.text += u"\"v\"=x\n\n";
    listingTextAdded(bytes);
    expected += unitBytes(u"[" + name + u"]") + utf16leLines(u"\n\"v\"=x\n\n");
  }
  // A block cut off: the same offsets hold line ends now.
  const std::size_t start = bytes.text.size();
  bytes.text += u"[a\nb]\n";
  markBareLineFeeds(bytes, start, bytes.text.size() - 1);
  cutListingText(bytes, start);
  bytes.text += u"[a]\n\n";
  expected += utf16leLines(u"[a]\n\n");
  settleListingBytes(bytes);
  EXPECT_TRUE(std::string_view(bytes.storage.data(), bytes.size) == expected);
  EXPECT_TRUE(bytes.bareLineFeeds.empty());

  // Elsewhere a line feed is a line feed: nothing is marked.
  ListingBytes utf8 = bytesIn({ListingEncoding::Utf8, kCodePageUtf8});
  utf8.text = u"[a\nb]\n";
  markBareLineFeeds(utf8, 0, utf8.text.size() - 1);
  EXPECT_TRUE(utf8.bareLineFeeds.empty());
}

// A narrow conversion that writes the default character tells the flag its encoding names, from
// whichever composer converted; a text without such a character leaves it alone.
TEST(ListingBytes, NarrowConversionTellsADefaultCharacter) {
  OutputWriter writer;
  writer.narrowCodePage = 932;  // Shift_JIS: no Thai
  const ByteEncoding encoding = listingEncodingOf(writer);
  ASSERT_EQ(encoding.kind, ListingEncoding::Narrow);
  ListingBytes bytes = bytesIn(encoding);
  appendListingText(bytes, u"caf? \u8868\n");  // a "?" of its own
  settleListingBytes(bytes);
  EXPECT_FALSE(writer.narrowDefaulted);
  ListingBytes thread = bytesIn(encoding);  // another composer's
  appendListingText(thread, u"\u0E01\n");
  settleListingBytes(thread);
  EXPECT_EQ(std::string_view(thread.storage.data(), thread.size), "?\n");
  EXPECT_TRUE(writer.narrowDefaulted);
}

namespace {

// Hands `texts` to `writer` as the listing does: some ranges short (copied), some long (taken
// over), one starting past its first bytes; returns what was handed, as text.
std::u16string writeTexts(OutputWriter& writer, const std::vector<std::u16string>& texts) {
  ListingBytes bytes = bytesIn(listingEncodingOf(writer));
  std::u16string all;
  for (const std::u16string& text : texts) {
    appendListingText(bytes, text);
    all += text;
    if (text.size() % 3 == 0) writeListing(writer, bytes);
  }
  writeListing(writer, bytes);
  appendListingText(bytes, u"\nskipped");
  settleListingBytes(bytes);
  const std::size_t skip = bytes.size;
  appendListingText(bytes, u"\nlast\n");
  writeListing(writer, bytes, skip);
  all += u"\nlast\n";
  return all;
}

}  // namespace

// The output file: the byte-order mark, then every range in order, UTF-16LE with CR LF.
TEST(WriterFile, RangesReachTheFileInOrder) {
  // A folder of this process's own: the suites of several checkouts may run at once.
  const fs::path dir = fs::temp_directory_path() / ("kestrun_writer_test-" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  OsFile file;
  ASSERT_EQ(createOutputFile((dir / "out.txt").u16string(), file), 0u);
  OutputWriter writer;
  attachOutputFile(writer, file);
  EXPECT_EQ(listingEncodingOf(writer).kind, ListingEncoding::Utf16le);
  const std::u16string all = writeTexts(writer, awkwardTexts());
  ASSERT_TRUE(closeOutputFile(writer));
  EXPECT_TRUE(readFile(dir / "out.txt") == "\xFF\xFE" + utf16leLines(all));
  fs::remove_all(dir);
}

// Redirected standard output in UTF-8, with a stdout text between listing ranges in its place.
TEST(WriterStdout, RangesAndTextsKeepTheirOrder) {
  OutputWriter writer;
  writer.narrowCodePage = kCodePageUtf8;
  testing::internal::CaptureStdout();
  const std::u16string first = writeTexts(writer, awkwardTexts());
  writeConsole(writer, u"between", LineEnd::Append, StdStream::Output);
  const std::u16string second = writeTexts(writer, {u"after\n"});
  flushOutput(writer);
  std::string captured = testing::internal::GetCapturedStdout();
  // The Windows runtime writes each line feed of a redirected stream as CR LF.
  for (std::size_t at = 0; (at = captured.find("\r\n", at)) != std::string::npos;) captured.erase(at, 1);
  EXPECT_TRUE(captured == toUtf8(first + u"between\n" + second));
}

namespace {

// Listing bytes as the JSON listing hands them over: many short pieces, some lines far longer
// than one hand-over, characters of one to four bytes.
std::string utf8Pieces(OutputWriter& writer) {
  std::string all;
  ListingBytes bytes = bytesIn(listingEncodingOf(writer));
  const auto put = [&](const std::string& piece) {
    appendListingBytes(bytes, piece);
    all += piece;
    if (bytes.size >= 100'000) writeListing(writer, bytes);
  };
  for (int line = 0; line < 3; ++line) {
    put("{\"x\":[");
    for (int i = 0; i < 40'000 * line + 3; ++i)
      put(i == 0 ? "\"a\xc3\xa9\xe8\xa8\xad\xf0\x9f\x98\x80\"" : ",\"0123456789abcdef\"");
    put("]}\n");
    writeListing(writer, bytes);
  }
  return all;
}

}  // namespace

// UTF-8 mode: the file gets the bytes as they are, in order, without a byte-order mark and with
// LF line ends, on both builds; so does redirected standard output; memory keeps them as text.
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
  const std::string bytes = readFile(dir / "out.json");
  EXPECT_GT(bytes.size(), 2'000'000u);
  EXPECT_TRUE(bytes == expected);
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
  ListingBytes record = bytesIn(listingEncodingOf(memory));
  appendListingBytes(record, "{\"\xe8\xa8\xad\"}\n");
  writeListing(memory, record);
  EXPECT_EQ(memory.memory, u"{\"\u8a2d\"}\n");
}
