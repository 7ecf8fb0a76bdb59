#include "front/messages.h"

#include <gtest/gtest.h>

#include "output/writer.h"

TEST(Messages, HelpTextsHaveTheirExactLengthAndShape) {
  for (auto [language, length] : {std::pair{UiLanguage::English, 1003u}, std::pair{UiLanguage::Japanese, 686u}}) {
    const std::u16string_view usage = messageText(MessageId::Usage, language);
    EXPECT_EQ(usage.size(), length);
    EXPECT_EQ(std::count(usage.begin(), usage.end(), u'\n'), 23);
    EXPECT_EQ(usage.back(), u'\n');
    EXPECT_EQ(usage.substr(usage.find(u'\n'), 2), u"\n\n");
  }
}

TEST(Messages, JapaneseOnlyForJapaneseUiOnAJapaneseOrUtf8Console) {
  EXPECT_EQ(chooseLanguage(932, 0x0411), UiLanguage::Japanese);
  EXPECT_EQ(chooseLanguage(65001, 0x0411), UiLanguage::Japanese);
  EXPECT_EQ(chooseLanguage(437, 0x0411), UiLanguage::English);
  EXPECT_EQ(chooseLanguage(0, 0x0411), UiLanguage::English);
  EXPECT_EQ(chooseLanguage(932, 0x0409), UiLanguage::English);
}

TEST(Messages, ReportErrorJoinsPrefixAndTextWithOneNewline) {
  OutputWriter writer;
  writer.captureStreams = true;
  reportError(writer, UiLanguage::English, u"/b /l", MessageId::ParametersConflict);
  reportError(writer, UiLanguage::Japanese, u"", MessageId::KeyNameNotSpecified);
  EXPECT_EQ(writer.capturedStderr,
            u"/b /l - Parameter is not able to use together.\nキー名のパラメータが指定されていません。\n");
  EXPECT_TRUE(writer.capturedStdout.empty());
}
