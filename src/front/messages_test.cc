#include "front/messages.h"

#include <gtest/gtest.h>

#include "output/writer.h"

TEST(Messages, JapaneseOnlyForJapaneseUiOnAJapaneseOrUtf8Console) {
  EXPECT_EQ(chooseLanguage(932, 0x0411), UiLanguage::Japanese);
  EXPECT_EQ(chooseLanguage(65001, 0x0411), UiLanguage::Japanese);
  EXPECT_EQ(chooseLanguage(437, 0x0411), UiLanguage::English);
  EXPECT_EQ(chooseLanguage(0, 0x0411), UiLanguage::English);
  EXPECT_EQ(chooseLanguage(932, 0x0409), UiLanguage::English);
}

TEST(Messages, ReportErrorJoinsPrefixAndTextWithOneNewline) {
  OutputWriter writer;
  writer.stdoutKind = writer.stderrKind = StreamKind::Captured;
  reportError(writer, UiLanguage::English, u"/b /l", MessageId::ParametersConflict);
  reportError(writer, UiLanguage::Japanese, u"", MessageId::KeyNameNotSpecified);
  EXPECT_EQ(writer.capturedStderr,
            u"/b /l - Parameter is not able to use together.\nキー名のパラメータが指定されていません。\n");
  EXPECT_TRUE(writer.capturedStdout.empty());
}
