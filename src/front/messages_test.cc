/*
 * Checks the choice of language, the wording of selected catalogue rows in both languages, and the
 * line that reportError writes. The expected texts are spelled out here a second time, so changing
 * a message means changing it in both places.
 */
#include "front/messages.h"

#include <gtest/gtest.h>

#include "output/writer.h"

// The first two cases are the accepted code pages. Each later one breaks a single condition, the
// code page (437, then 0) or the interface language (0x0409), and so has to fall back to English.
TEST(Messages, JapaneseOnlyForJapaneseUiOnAJapaneseOrUtf8Console) {
  EXPECT_EQ(chooseLanguage(932, 0x0411), UiLanguage::Japanese);
  EXPECT_EQ(chooseLanguage(65001, 0x0411), UiLanguage::Japanese);
  EXPECT_EQ(chooseLanguage(437, 0x0411), UiLanguage::English);
  EXPECT_EQ(chooseLanguage(0, 0x0411), UiLanguage::English);
  EXPECT_EQ(chooseLanguage(932, 0x0409), UiLanguage::English);
}

// The texts after the first ones, in both languages: a row left out of the catalogue shifts
// every later one.
TEST(Messages, NoticesInBothLanguages) {
  struct Row {
    MessageId id;
    std::u16string_view english;
    std::u16string_view japanese;
  };
  // The ids run from row 23 to row 35, the last one. A row missing before 31, for instance, would
  // give CharactersReplaced the file system text and leave the last id with an empty one.
  const Row rows[] = {
      {MessageId::FileWriteFailed, u" - File was not able to write.", u" - ファイルに書き込めませんでした。"},
      {MessageId::HiveDamaged, u" - Hive is damaged; parts of it could not be read.",
       u" - ハイブが破損しています。一部を読み取れませんでした。"},
      {MessageId::CharactersReplaced,
       u" - Some characters cannot be shown in this character set and were written as '?'; write the file with an "
       u"output-file argument for an exact copy.",
       u" - この文字セットで表せない文字を '?' として書き出しました。正確な内容にはファイル名を指定して出力してください。"},
      {MessageId::FileSystemDamaged, u" - Parts of the file system could not be read.",
       u" - ファイルシステムの一部を読み取れませんでした。"},
      {MessageId::ContainerDamaged, u" - Parts of the container could not be read.",
       u" - コンテナーの一部を読み取れませんでした。"},
      {MessageId::ParentDiskNotFound, u" - The parent disk was not found: ", u" - 親ディスクが見つかりません: "},
      {MessageId::ContainerLogUnapplied,
       u" - The virtual disk's log holds writes that are not in place, so it is not read; attach it once in Windows "
       u"to apply them.",
       u" - 仮想ディスクのログに反映されていない書き込みがあるため、読み取りません。Windows で一度開いて反映してください。"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(messageText(row.id, UiLanguage::English), row.english);
    EXPECT_EQ(messageText(row.id, UiLanguage::Japanese), row.japanese);
  }
}

TEST(Messages, ReportErrorJoinsPrefixAndTextWithOneNewline) {
  OutputWriter writer;
  // Set before the first report, so that both streams collect their text in the writer, where the
  // checks below can read it.
  writer.stdoutKind = writer.stderrKind = StreamKind::Captured;
  reportError(writer, UiLanguage::English, u"/b /l", MessageId::ParametersConflict);
  reportError(writer, UiLanguage::Japanese, u"", MessageId::KeyNameNotSpecified);
  // The second message has an empty prefix, so its line starts with the catalogue text itself.
  EXPECT_EQ(writer.capturedStderr,
            u"/b /l - Parameter is not able to use together.\nキー名のパラメータが指定されていません。\n");
  EXPECT_TRUE(writer.capturedStdout.empty());
}

// The notices of a damaged hive, in both languages, exactly as the user reads them.
TEST(Messages, DamageNoticesInBothLanguages) {
  // Japanese comes first here, unlike in the Row of the test above; rows copied between the two
  // need their texts swapped.
  struct Row {
    MessageId id;
    std::u16string_view japanese;
    std::u16string_view english;
  };
  const Row rows[] = {
      {MessageId::HiveDamaged, u" - ハイブが破損しています。一部を読み取れませんでした。",
       u" - Hive is damaged; parts of it could not be read."},
      {MessageId::HiveRepaired, u" - ハイブが破損していますが、破損した部分を修復して読み取りました。",
       u" - Hive is damaged; its damaged parts were repaired."},
      {MessageId::KeyPartsUnreadable, u" - このキーの一部を読み取れませんでした。", u" - Parts of this key could not be read."},
  };
  for (const Row& row : rows) {
    // A failed EXPECT_EQ does not stop the loop, so the trace tells which id failed, 29 for
    // HiveRepaired.
    SCOPED_TRACE(static_cast<int>(row.id));
    EXPECT_EQ(messageText(row.id, UiLanguage::Japanese), row.japanese);
    EXPECT_EQ(messageText(row.id, UiLanguage::English), row.english);
  }
}
