/*
 * Holds the program's user-visible messages in Japanese and English and writes them as
 * diagnostics. A MessageId is the index of a row in the catalogue, and the UiLanguage picks one of
 * the row's two texts. chooseLanguage derives that language from the console and the user
 * interface; reportError takes it as an argument, looks the text up through messageText and sends
 * the finished line to standard error. Nothing here keeps state, so the caller has to pass the
 * language each time.
 */
#include "front/messages.h"

#include <array>
#include <string>

#include "output/writer.h"

namespace {

// The layout is read by the option texts test as well as by the user. The usage line has to start
// with "kestrun [", an option line with eight spaces, "/", its letter and a space, and a line of
// sub-letters with eleven spaces. On those deeper lines a letter counts when a colon follows it,
// as in "n:", or when it comes first with a space after it, as in "s ". Other indentation would
// hide an option from that test.
constexpr std::u16string_view kUsageJapanese =
    u"レジストリの一覧を表示します。\n"
    u"\n"
    u"kestrun [/h ハイブファイル [/r] [/m キー名] [/i]] [/c ハイブファイル] [/s] [/o] [/d 日時] [/tsnbo] [/f[knd[cesa]] 検索値] [/e] [/u] [/l | /b[s] | /j | /x] [/w] キー名 [[/p] [/n] 出力ファイル]\n"
    u"        /h ハイブファイルを読み込む\n"
    u"        /r トランザクションログを適用せずにハイブファイルを読み込む\n"
    u"        /m ハイブのルートをこのキー名で表示する (例: HKLM\\SOFTWARE)\n"
    u"        /i /h で指定したフォルダーやイメージ内のハイブを一覧表示する\n"
    u"        /c 基準のハイブファイルと比較する\n"
    u"        /s サブキーも表示する\n"
    u"        /o 値名を並べ替る\n"
    u"        /d 日時以降に変更されたキーを検索する\n"
    u"           日時: yyyy/mm/dd [hh:mm[:ss]]\n"
    u"        /t データの種類を検索する\n"
    u"           s:文字列、n:数値、b:バイナリ、o:その他\n"
    u"        /f 名前およびデータを検索する\n"
    u"           k:キー名、n:値名、d:データ\n"
    u"           c:英大小文字を区別する、e:完全検索\n"
    u"           s:キー名検索でサブキーを含める\n"
    u"           a:値名またはデータ検索でキー内の全値を含める\n"
    u"        /e アクセスエラーのキー名も表示する\n"
    u"        /u 削除されたキーと値も表示する (ハイブファイルのみ)\n"
    u"        /l レジストリの付加情報を表示しない\n"
    u"        /b キー名のみ表示する\n"
    u"           s 直下のサブキー名も含める\n"
    u"        /j JSON Lines 形式で書き出す (キーごとに 1 行)\n"
    u"        /x レジストリエディター形式 (.reg) で書き出す\n"
    u"        /w 32-bit 用のレジストリを対象とする\n"
    u"        /p 経過を表示する\n"
    u"        /n 上書き確認なし\n";

// Has to name the same options and sub-letters as the Japanese text, since the test compares each
// of them with what the parser accepts. In the usage line the letters inside the brackets count
// too: "/f[knd[cesa]]" stands for /f with k, n, d, c, e, s and a. The "/" in "date/time" is not
// taken for an option because a letter comes before it.
constexpr std::u16string_view kUsageEnglish =
    u"Display list of registry.\n"
    u"\n"
    u"kestrun [/h hive-file [/r] [/m key-name] [/i]] [/c hive-file] [/s] [/o] [/d date/time] [/tsnbo] [/f[knd[cesa]] search-value] [/e] [/u] [/l | /b[s] | /j | /x] [/w] key-name [[/p] [/n] output-file]\n"
    u"        /h Read hive file\n"
    u"        /r Read hive file as stored, without its transaction logs\n"
    u"        /m Show the hive's root as this key (e.g. HKLM\\SOFTWARE)\n"
    u"        /i List the hives in the folder or image given with /h\n"
    u"        /c Compare with a baseline hive file\n"
    u"        /s Include subkeys\n"
    u"        /o Sort value name\n"
    u"        /d Search key modified after date/time\n"
    u"           date/time: yyyy/mm/dd [hh:mm[:ss]]\n"
    u"        /t Search data type\n"
    u"           s:string, n:numeric, b:binary, o:other\n"
    u"        /f Search name and data\n"
    u"           k:key name, n:value name, d:data\n"
    u"           c:case sensitive, e:exact search\n"
    u"           s:include subkeys in key name search\n"
    u"           a:include all values in the key in value name or data search\n"
    u"        /e Include access error key names\n"
    u"        /u Include deleted keys and values (hive file only)\n"
    u"        /l Do not display additional registry information\n"
    u"        /b Display only key names\n"
    u"           s Include direct subkey names\n"
    u"        /j Write JSON Lines, one line for each key\n"
    u"        /x Write a registry editor file (.reg)\n"
    u"        /w Target registry for 32-bit\n"
    u"        /p Display progress\n"
    u"        /n No overwrite prompt\n";

// Rows are filled by position, Japanese first. Both members have the same type, so two swapped
// texts would still compile and show up only as the wrong language. The views point at string
// literals, which last as long as the program.
struct MessagePair {
  std::u16string_view japanese;
  std::u16string_view english;
};

// In MessageId order.
constexpr std::array<MessagePair, 36> kCatalog{{
    {kUsageJapanese, kUsageEnglish},
    {u" - パラメータが正しくありません。", u" - Parameter is invalid."},
    {u"空のパラメータが指定されています。", u"Empty parameter is specified."},
    {u" - パラメータはすでに指定されています。", u" - Parameter is already specified."},
    {u" - パラメータは一緒に使うことはできません。", u" - Parameter is not able to use together."},
    {u" - s パラメータは /fk パラメータと一緒に使います。", u" - s parameter is able to use with /fk parameter."},
    {u" - a パラメータは /fn または /fd パラメータと一緒に使います。",
     u" - a parameter is able to use with /fn or /fd parameter."},
    {u"ハイブファイルが指定されていません。", u"Hive file is not specified."},
    {u" - ファイルが見つかりませんでした。", u" - File was not found."},
    {u"キー名のパラメータが指定されていません。", u"Key name parameter is not specified."},
    {u"日時が指定されていません。", u"Date or time is not specified."},
    {u" - 日時が正しくありません。", u" - Date or time is invalid."},
    {u" - データの種類が指定されていません。", u" - Type of data is not specified."},
    {u"検索値が指定されていません。", u"Search value is not specified."},
    {u" - 検索対象が指定されていません。", u" - Search target is not specified."},
    {u"出力ファイルが指定されていません。", u"Output file is not specified."},
    {u" - ルートキーが正しくありません。", u" - Invalid root key."},
    {u" - キー名が正しくありません。", u" - Invalid key name."},
    {u" - キーが見つかりませんでした。", u" - Key was not found."},
    {u" - フォルダが見つかりませんでした。", u" - Folder was not found."},
    {u" - ファイル名が正しくありません。", u" - File name is invalid."},
    {u" - ファイルを開けませんでした。", u" - File was not able to open."},
    {u": 上書きしますか？", u": Overwrite?"},
    {u" - ファイルに書き込めませんでした。", u" - File was not able to write."},
    {u" - トランザクションログを適用しました。", u" - Transaction log was applied."},
    {u" - ハイブはダーティですが、適用できるトランザクションログがありませんでした。",
     u" - Hive is dirty; no transaction log could be applied."},
    {u" - ハイブが破損しています。一部を読み取れませんでした。", u" - Hive is damaged; parts of it could not be read."},
    {u" - ハイブが見つかりませんでした。", u" - No hive was found."},
    {u" - 複数の Windows インストールが見つかりました。そのうち一つのフォルダーを指定してください。",
     u" - More than one Windows installation was found; give the folder of one of them."},
    {u" - ハイブが破損していますが、破損した部分を修復して読み取りました。",
     u" - Hive is damaged; its damaged parts were repaired."},
    {u" - このキーの一部を読み取れませんでした。", u" - Parts of this key could not be read."},
    {u" - この文字セットで表せない文字を '?' として書き出しました。正確な内容にはファイル名を指定して出力してください。",
     u" - Some characters cannot be shown in this character set and were written as '?'; write the file with an "
     u"output-file argument for an exact copy."},
    {u" - ファイルシステムの一部を読み取れませんでした。", u" - Parts of the file system could not be read."},
    {u" - コンテナーの一部を読み取れませんでした。", u" - Parts of the container could not be read."},
    {u" - 親ディスクが見つかりません: ", u" - The parent disk was not found: "},
    {u" - 仮想ディスクのログに反映されていない書き込みがあるため、読み取りません。Windows で一度開いて反映してください。",
     u" - The virtual disk's log holds writes that are not in place, so it is not read; attach it once in Windows to "
     u"apply them."},
}};

}  // namespace

// The id is used directly as the row number: KeyNotFound has the value 18 and so gets row 18, " -
// Key was not found." A new id therefore needs its row at the same position. If a row is left out,
// the array still compiles with its fixed size, the later texts move up by one and the last id
// gets an empty text. The returned view stays valid after the call.
std::u16string_view messageText(MessageId id, UiLanguage language) {
  const MessagePair& pair = kCatalog[static_cast<std::size_t>(id)];
  return language == UiLanguage::Japanese ? pair.japanese : pair.english;
}

UiLanguage chooseLanguage(std::uint32_t consoleOutputCodePage, std::uint16_t uiLanguage) {
  // Both conditions have to hold: a Japanese user interface (0x0411), and a console on the
  // Japanese code page 932 or on UTF-8 (65001). Any other pair gives English, so a Japanese system
  // with its console on 437 gets English messages.
  if ((consoleOutputCodePage == 932 || consoleOutputCodePage == 65001) && uiLanguage == 0x0411) {
    return UiLanguage::Japanese;
  }
  return UiLanguage::English;
}

// Joins the three parts without adding a separator, so the spacing comes from the catalogue. Texts
// that start with " - " expect a prefix such as an argument or a path; the others read as whole
// sentences with an empty prefix. The suffix serves a text that ends open, as the parent disk
// message does with ": " before the path.
void reportError(OutputWriter& writer, UiLanguage language, std::u16string_view prefix, MessageId id,
                 std::u16string_view suffix) {
  std::u16string line(prefix);
  line.append(messageText(id, language));
  line.append(suffix);
  // Going to standard error keeps diagnostics out of a listing that is redirected from standard
  // output.
  writeConsole(writer, line, LineEnd::Append, StdStream::Error);
}
