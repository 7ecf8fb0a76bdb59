"""Command lines against the exact bytes the user sees: help, version, and every diagnostic."""
import os
import re

HELP_EN = """Display list of registry.

kestrun [/h hive-file [/r] [/m key-name] [/i]] [/c hive-file] [/s] [/o] [/d date/time] [/tsnbo] [/f[knd[cesa]] search-value] [/e] [/u] [/l | /b[s] | /j | /x] [/w] key-name [[/p] [/n] output-file]
        /h Read hive file
        /r Read hive file as stored, without its transaction logs
        /m Show the hive's root as this key (e.g. HKLM\\SOFTWARE)
        /i List the hives in the folder or image given with /h
        /c Compare with a baseline hive file
        /s Include subkeys
        /o Sort value name
        /d Search key modified after date/time
           date/time: yyyy/mm/dd [hh:mm[:ss]]
        /t Search data type
           s:string, n:numeric, b:binary, o:other
        /f Search name and data
           k:key name, n:value name, d:data
           c:case sensitive, e:exact search
           s:include subkeys in key name search
           a:include all values in the key in value name or data search
        /e Include access error key names
        /u Include deleted keys and values (hive file only)
        /l Do not display additional registry information
        /b Display only key names
           s Include direct subkey names
        /j Write JSON Lines, one line for each key
        /x Write a registry editor file (.reg)
        /w Target registry for 32-bit
        /p Display progress
        /n No overwrite prompt
"""

HELP_JA = """レジストリの一覧を表示します。

kestrun [/h ハイブファイル [/r] [/m キー名] [/i]] [/c ハイブファイル] [/s] [/o] [/d 日時] [/tsnbo] [/f[knd[cesa]] 検索値] [/e] [/u] [/l | /b[s] | /j | /x] [/w] キー名 [[/p] [/n] 出力ファイル]
        /h ハイブファイルを読み込む
        /r トランザクションログを適用せずにハイブファイルを読み込む
        /m ハイブのルートをこのキー名で表示する (例: HKLM\\SOFTWARE)
        /i /h で指定したフォルダーやイメージ内のハイブを一覧表示する
        /c 基準のハイブファイルと比較する
        /s サブキーも表示する
        /o 値名を並べ替る
        /d 日時以降に変更されたキーを検索する
           日時: yyyy/mm/dd [hh:mm[:ss]]
        /t データの種類を検索する
           s:文字列、n:数値、b:バイナリ、o:その他
        /f 名前およびデータを検索する
           k:キー名、n:値名、d:データ
           c:英大小文字を区別する、e:完全検索
           s:キー名検索でサブキーを含める
           a:値名またはデータ検索でキー内の全値を含める
        /e アクセスエラーのキー名も表示する
        /u 削除されたキーと値も表示する (ハイブファイルのみ)
        /l レジストリの付加情報を表示しない
        /b キー名のみ表示する
           s 直下のサブキー名も含める
        /j JSON Lines 形式で書き出す (キーごとに 1 行)
        /x レジストリエディター形式 (.reg) で書き出す
        /w 32-bit 用のレジストリを対象とする
        /p 経過を表示する
        /n 上書き確認なし
"""

assert len(HELP_EN) == 1383 and len(HELP_JA) == 963

HIVE = "{fixtures}/empty.hiv"
# The banner carries the version that CMakeLists.txt sets, the one place it is written.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt"), encoding="utf-8") as f:
    PROJECT_VERSION = re.search(r"project\(kestrun VERSION ([0-9.]+)", f.read()).group(1)
VERSION = re.compile(r"\n kestrun " + re.escape(PROJECT_VERSION) + r" (32|64)bit \(c\) kestrun authors - [A-Z][a-z]{2} [ 123]\d \d{4} \d\d:\d\d:\d\d \n")


def err(text):
    return {"stderr": text + "\n"}


def case(name, args, lang="en", **expected):
    return dict(name=name, args=args, lang=lang, **expected)


CASES = [
    case("no arguments", [], **err("Key name parameter is not specified.")),
    case("no arguments ja", [], lang="ja", **err("キー名のパラメータが指定されていません。")),
    case("help", ["/?"], stdout=HELP_EN),
    case("help ja", ["/?"], lang="ja", stdout=HELP_JA),
    case("void", ["/VOID"]),
    case("version", ["/Ver"], stdout=VERSION),
    case("version with a key name", ["/ver", "HKCU"], **err("/ver - Parameter is invalid.")),
    case("unknown option", ["/xx"], **err("/xx - Parameter is invalid.")),
    case("flags cannot combine", ["/sb"], **err("/sb - Parameter is invalid.")),
    case("b is matched whole", ["/bx"], **err("/bx - Parameter is invalid.")),
    case("d is matched whole", ["/dx"], **err("/dx - Parameter is invalid.")),
    case("empty argument", ["HKCU", ""], **err("Empty parameter is specified.")),
    case("empty argument ja", [""], lang="ja", **err("空のパラメータが指定されています。")),
    case("h twice", ["/h", HIVE, "/H", HIVE], **err("/h - Parameter is already specified.")),
    case("h last", ["/h"], **err("Hive file is not specified.")),
    case("h missing file", ["/h", "nothere.hiv", "\\"], **err("nothere.hiv - File was not found.")),
    case("h empty file name", ["/h", ""], **err(" - File was not found.")),
    case("h missing file ja", ["/h", "nothere.hiv"], lang="ja", **err("nothere.hiv - ファイルが見つかりませんでした。")),
    case("t without letters", ["/t"], **err("/t - Type of data is not specified.")),
    case("t wrong letter", ["/tsx"], **err("/tsx - Parameter is invalid.")),
    case("t ja", ["/T"], lang="ja", **err("/T - データの種類が指定されていません。")),
    case("d twice", ["/d", "2024/01/01", "/D", "2024/01/01"], **err("/d - Parameter is already specified.")),
    case("d last", ["/d"], **err("Date or time is not specified.")),
    case("d malformed", ["/d", "24/01/01", "HKCU"], **err("24/01/01 - Date or time is invalid.")),
    case("d trailing space", ["/d", "2024/01/01 12:30 "], **err("2024/01/01 12:30  - Date or time is invalid.")),
    case("d hour 24", ["/d", "2024/01/01 24:00"], **err("2024/01/01 24:00 - Date or time is invalid.")),
    case("d 1600", ["/d", "1600/12/31"], **err("1600/12/31 - Date or time is invalid.")),
    case("d empty", ["/d", ""], **err(" - Date or time is invalid.")),
    case("d ja", ["/d", "2024-01-01"], lang="ja", **err("2024-01-01 - 日時が正しくありません。")),
    case("impossible date after the key check", ["/h", HIVE, "/d", "2023/02/29", "\\nokey"],
         **err("\\nokey - Key was not found.")),
    case("impossible date", ["/h", HIVE, "/d", "2023/02/29", "\\"], **err("2023/02/29 - Date or time is invalid.")),
    case("f last", ["/fz"], **err("Search value is not specified.")),
    case("f wrong letter", ["/fz", "v"], **err("/fz - Parameter is invalid.")),
    case("f without target", ["/fce", "v"], **err("/fce - Search target is not specified.")),
    case("f s without k", ["/fns", "v"], **err("/fns - s parameter is able to use with /fk parameter.")),
    case("f a without n or d", ["/fka", "v"], **err("/fka - a parameter is able to use with /fn or /fd parameter.")),
    case("f target again", ["/fk", "a", "/fnk", "b"], **err("/fk - Parameter is already specified.")),
    case("f targets again in letter order", ["/fkn", "a", "/fdnk", "b"], **err("/fn /fk - Parameter is already specified.")),
    case("f ja", ["/fka", "v"], lang="ja", **err("/fka - a パラメータは /fn または /fd パラメータと一緒に使います。")),
    case("f s ja", ["/fns", "v"], lang="ja", **err("/fns - s パラメータは /fk パラメータと一緒に使います。")),
    case("f target ja", ["/fc", "v"], lang="ja", **err("/fc - 検索対象が指定されていません。")),
    case("third positional", ["HKCU", "out.txt", "third"], **err("third - Parameter is invalid.")),
    # Windows only: on Linux an argument that begins with "-" is refused first (cases_locale.py).
    case("root key invalid", ["-s"], only="win32", **err("-s - Invalid root key.")),
    case("root key followed by a letter", ["HKUS"], **err("HKUS - Invalid root key.")),
    case("not in the table", ["HKEY_PERFORMANCE_DATA"], **err("HKEY_PERFORMANCE_DATA - Invalid root key.")),
    case("root and one backslash", ["hklm\\"], **err("hklm\\ - Invalid key name.")),
    case("double backslash", ["HKLM\\a\\\\b"], **err("HKLM\\a\\\\b - Invalid key name.")),
    case("root key ja", ["HKXX"], lang="ja", **err("HKXX - ルートキーが正しくありません。")),
    case("key name ja", ["HKCU\\"], lang="ja", **err("HKCU\\ - キー名が正しくありません。")),
    case("b with l and o", ["/b", "/l", "/o", "HKCU"],
         stderr="/b /l - Parameter is not able to use together.\n/b /o - Parameter is not able to use together.\n"),
    case("b with o", ["/o", "/b", "HKCU"], **err("/b /o - Parameter is not able to use together.")),
    case("bs with s", ["/bs", "/s", "HKCU"], **err("/bs /s - Parameter is not able to use together.")),
    case("bs with l", ["/bs", "/l", "HKCU"], **err("/b /l - Parameter is not able to use together.")),
    case("conflict ja", ["/bs", "/s", "HKCU"], lang="ja", **err("/bs /s - パラメータは一緒に使うことはできません。")),
    case("j with l", ["/J", "/l", "HKCU"], **err("/j /l - Parameter is not able to use together.")),
    case("j with b", ["/b", "/j", "HKCU"], **err("/j /b - Parameter is not able to use together.")),
    case("j with bs", ["/j", "/bs", "HKCU"], **err("/j /bs - Parameter is not able to use together.")),
    case("j: the older conflicts first", ["/j", "/bs", "/s", "HKCU"], **err("/bs /s - Parameter is not able to use together.")),
    case("j: b with l and o first", ["/j", "/b", "/l", "/o", "HKCU"],
         stderr="/b /l - Parameter is not able to use together.\n/b /o - Parameter is not able to use together.\n"),
    case("j conflict ja", ["/j", "/l", "HKCU"], lang="ja", **err("/j /l - パラメータは一緒に使うことはできません。")),
    case("x with l", ["/x", "/L", "HKCU"], **err("/x /l - Parameter is not able to use together.")),
    case("x with b", ["/b", "/X", "HKCU"], **err("/x /b - Parameter is not able to use together.")),
    case("x with bs", ["/x", "/bs", "HKCU"], **err("/x /bs - Parameter is not able to use together.")),
    case("x with j", ["/x", "/j", "HKCU"], **err("/x /j - Parameter is not able to use together.")),
    case("x with u", ["/x", "/u", "HKCU"], **err("/x /u - Parameter is not able to use together.")),
    case("x: the older conflicts first", ["/x", "/j", "/l", "HKCU"], **err("/j /l - Parameter is not able to use together.")),
    case("x conflict ja", ["/x", "/u", "HKCU"], lang="ja", **err("/x /u - パラメータは一緒に使うことはできません。")),
    case("x: key error before conflict", ["/x", "/l", "HKXX"], **err("HKXX - Invalid root key.")),
    case("m last", ["/h", HIVE, "/m"], **err("Key name parameter is not specified.")),
    case("m unknown root", ["/h", HIVE, "/m", "HKLMX\\a"], **err("HKLMX\\a - Invalid root key.")),
    case("m unknown root ja", ["/h", HIVE, "/m", "hkxx"], lang="ja", **err("hkxx - ルートキーが正しくありません。")),
    case("m empty component", ["/h", HIVE, "/m", "HKLM\\a\\\\b", "\\"], **err("HKLM\\a\\\\b - Invalid root key.")),
    case("m empty component ja", ["/h", HIVE, "/m", "hklm\\\\a", "\\"], lang="ja",
         **err("hklm\\\\a - ルートキーが正しくありません。")),
    case("m without h", ["/m", "HKLM", "\\"], **err("/m - Parameter is invalid.")),
    case("m twice", ["/h", HIVE, "/M", "HKLM", "/m", "HKCU", "\\"], **err("/m - Parameter is already specified.")),
    # As for "/h": the second "/m" is reported before its argument is looked at.
    case("m twice, the second last", ["/h", HIVE, "/m", "HKLM", "/M"], **err("/m - Parameter is already specified.")),
    case("m twice, the second no root", ["/h", HIVE, "/m", "HKLM", "/m", "HKXX"],
         **err("/m - Parameter is already specified.")),
    case("c last", ["/h", HIVE, "/c"], **err("Hive file is not specified.")),
    case("c twice", ["/c", HIVE, "/C", HIVE, "\\"], **err("/c - Parameter is already specified.")),
    case("c missing file", ["/c", "nothere.hiv", "/h", HIVE, "\\"], **err("nothere.hiv - File was not found.")),
    case("c missing file ja", ["/c", "nothere.hiv"], lang="ja", **err("nothere.hiv - ファイルが見つかりませんでした。")),
    case("c no hive, after the h file", ["/h", "{fixtures}/README.md", "/c", "{fixtures}/lists.hiv", "\\"],
         **err("{fixtures}/README.md - File was not able to open.")),
    case("c no hive", ["/h", HIVE, "/c", "{fixtures}/README.md", "\\nokey"],
         **err("{fixtures}/README.md - File was not able to open.")),
    case("c key on neither side", ["/h", HIVE, "/c", HIVE, "\\nokey"], **err("\\nokey - Key was not found.")),
    case("c with l", ["/c", HIVE, "/l", "HKCU"], **err("/c /l - Parameter is not able to use together.")),
    case("c with b", ["/b", "/c", HIVE, "HKCU"], **err("/c /b - Parameter is not able to use together.")),
    case("c with bs", ["/c", HIVE, "/bs", "HKCU"], **err("/c /bs - Parameter is not able to use together.")),
    case("c with u", ["/c", HIVE, "/u", "HKCU"], **err("/c /u - Parameter is not able to use together.")),
    case("c: the older conflicts first", ["/c", HIVE, "/j", "/l", "HKCU"], **err("/j /l - Parameter is not able to use together.")),
    case("c with r on the same file", ["/h", HIVE, "/r", "/c", "{fixtures}/../fixtures/empty.hiv", "\\"],
         **err("/c /r - Parameter is not able to use together.")),
    case("c conflict ja", ["/c", HIVE, "/u", "HKCU"], lang="ja", **err("/c /u - パラメータは一緒に使うことはできません。")),
    case("c live key on linux", ["/c", HIVE, "HKCU\\Software"], **err("HKCU\\Software - Key was not found."), only="posix"),
    case("n without output file", ["/n", "HKCU"], **err("Output file is not specified.")),
    case("p without output file ja", ["/p", "HKCU"], lang="ja", **err("出力ファイルが指定されていません。")),
    case("key error before conflict", ["/b", "/l", "HKXX"], **err("HKXX - Invalid root key.")),
    case("hive is not a hive", ["/h", "{fixtures}/README.md", "\\"], **err("{fixtures}/README.md - File was not able to open.")),
    case("hive key missing", ["/h", HIVE, "nokey"], **err("nokey - Key was not found.")),
    case("hive key missing ja", ["/h", HIVE, "HKLM\\x"], lang="ja", **err("HKLM\\x - キーが見つかりませんでした。")),
    case("output folder missing", ["/h", HIVE, "\\", "nodir/out.txt"], **err("nodir/out.txt - Folder was not found.")),
    case("output wildcard in missing folder", ["/h", HIVE, "\\", "nodir/o*.txt"], **err("nodir/o*.txt - Folder was not found.")),
    case("output wildcard", ["/h", HIVE, "\\", "o*.txt"], **err("o*.txt - File name is invalid.")),
    case("output folder missing ja", ["HKCU", "nodir/out.txt"], lang="ja", **err("nodir/out.txt - フォルダが見つかりませんでした。")),
    case("output name ja", ["HKCU", "a?.txt"], lang="ja", **err("a?.txt - ファイル名が正しくありません。")),
]

# Linux has no live registry: every live key name, a root key alone included, is not found.
CASES += [
    dict(name="live root alone on linux", args=["HKLM", "/b", "/bs"], only="posix", stderr="HKLM - Key was not found.\n"),
    dict(name="live key on linux", args=["hkcu\\Software"], only="posix", stderr="hkcu\\Software - Key was not found.\n"),
]
