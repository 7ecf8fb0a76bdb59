"""Linux in any locale: the hive-file and output-file arguments reach the file system as the bytes
typed and are echoed as those bytes; key names and search values are read in the locale's own
character set, and one whose bytes are no text there is an invalid parameter; standard output and
standard error are in the locale's character set. Each row is one of the ways this went wrong when
arguments were read as UTF-8 or Latin-1. Then absolute paths and the long options of Linux, and
the Windows grammar that stays as it was.

A row whose locale this machine lacks is skipped (scripts/install-deps.sh makes them)."""
import functools
import os
import subprocess

from cases_front import HELP_EN, VERSION
from goldens import as_output_file, golden_text

SAMPLE = "{fixtures}/sample.hiv"
PLUGINS = "\\software\\larkspur systems\\quill editor\\plugins"
PLUGINS_SHOWN = "\\Software\\Larkspur Systems\\Quill Editor\\Plugins"
ROOT_FILE = b"\xff\xfe" + "[HKEY_HIVE]\r\n<Modified> 2024/02/29 23:00:00\r\n".encode("utf-16-le")
ROOT_TEXT = "[HKEY_HIVE]\n<Modified> 2024/02/29 23:00:00\n"
JAPANESE_KEY = ("[HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Plugins\\日本語]\n"
                "<Modified> 2024/03/01 07:00:00\n(REG_SZ) 表示名 = 日本語プラグイン\n")
SETTINGS_FOUND = ("[HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Plugins\\日本語]\n"
                  "<Modified> 2024/03/01 07:00:00\n(REG_SZ) 表示名 = 日本語プラグイン\n\n"
                  "[HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Settings]\n"
                  "<Modified> 2024/03/01 02:00:00\n<Class> QuillSettings\n(REG_SZ) 表示名 = 日本語の設定\n")
OLD = b"an unrelated file"
# "/x" of the Plugins key: Café and 日本語, which a narrow character set may lack.
PLUGINS_X = ("Windows Registry Editor Version 5.00\n\n"
             + "".join(f"[HKEY_HIVE{PLUGINS_SHOWN}{key}]\n{lines}\n" for key, lines in [
                 ("", ""), ("\\Alpha", '"Enabled"=dword:00000001\n'), ("\\beta", '"Enabled"=dword:00000000\n'),
                 ("\\Café", '"Roast"="Medium"\n'),
                 ("\\Spellcheck", '"Enabled"=dword:00000001\n"Dictionary"="en-GB"\n'),
                 ("\\日本語", '"表示名"="日本語プラグイン"\n')]))
REPLACED_EN = (" - Some characters cannot be shown in this character set and were written as '?'; write the file"
               " with an output-file argument for an exact copy.\n")
REPLACED_JA = " - この文字セットで表せない文字を '?' として書き出しました。正確な内容にはファイル名を指定して出力してください。\n"

# The locale, and the Python codec of its character set.
CHARSETS = {"C": "ascii", "C.UTF-8": "utf-8", "ja_JP.UTF-8": "utf-8", "ja_JP.SJIS": "cp932",
            "ja_JP.eucJP": "euc-jp", "en_US.ISO-8859-1": "latin-1"}


@functools.lru_cache(maxsize=None)
def installed_locales():
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    except OSError:
        return set()
    return {name.lower().replace("-", "").replace("_", "") for name in names}


def locale_missing(name):
    def reason(target):
        if name.lower().replace("-", "").replace("_", "") in installed_locales():
            return None
        return f"locale {name} is not on this machine (scripts/install-deps.sh makes it)"
    return reason


def make_file(name, data):
    """A setup step: the file `name` (bytes) in the case's folder, holding `data`."""
    def setup(ctx):
        with open(os.path.join(os.fsencode(ctx["tmp"]), name), "wb") as f:
            f.write(data)
    return setup


def make_folder(name):
    def setup(ctx):
        os.mkdir(os.path.join(os.fsencode(ctx["tmp"]), name))
    return setup


def copy_sample(name):
    def setup(ctx):
        with open(os.path.join(ctx["fixtures"], "sample.hiv"), "rb") as f:
            data = f.read()
        with open(os.path.join(os.fsencode(ctx["tmp"]), name), "wb") as f:
            f.write(data)
    return setup


def row(locale, name, args, setup=(), stdout="", stderr="", files=None, **extra):
    """Texts are encoded in the locale's character set; bytes are taken as they are."""
    codec = CHARSETS[locale]
    encode = (lambda text: text if isinstance(text, bytes) else text.encode(codec))
    return dict(name=f"{locale}: {name}", args=args, env={"LC_ALL": locale}, setup=list(setup),
                stdout=encode(stdout), stderr=encode(stderr), files=files or {}, only="posix",
                skip=locale_missing(locale), **extra)


OE = "ö".encode("utf-8")        # what a UTF-8 user's file names hold
HYO_SJIS = "表".encode("cp932")  # 0x95 0x5C: the second byte is a backslash in ASCII

CASES = [
    # The output file: created under the name typed, not "??.txt", which stays untouched.
    row("C", "output file named in UTF-8", ["/h", SAMPLE, "\\", "/n", OE + b".txt"],
        setup=[make_file(b"??.txt", OLD)], files={OE + b".txt": ROOT_FILE, b"??.txt": OLD}),
    row("C.UTF-8", "output file named in Latin-1", ["/h", SAMPLE, "\\", b"caf\xe9.txt"],
        files={b"caf\xe9.txt": ROOT_FILE}),
    # The hive file: found under the name typed, and echoed as typed when missing.
    row("C", "hive file named in UTF-8", ["/h", "hé.hiv".encode("utf-8"), "\\"],
        setup=[copy_sample("hé.hiv".encode("utf-8"))], stdout=ROOT_TEXT),
    row("C", "missing hive file echoed as typed", ["/h", OE + b".hiv", "\\"],
        stderr=OE + b".hiv - File was not found.\n"),
    row("ja_JP.UTF-8", "hive file named in Shift_JIS", ["/h", HYO_SJIS + b".hiv", "\\"],
        setup=[copy_sample(HYO_SJIS + b".hiv")], stdout=ROOT_TEXT),
    row("ja_JP.SJIS", "hive file holding byte 0x5C in a character", ["/h", HYO_SJIS + b".hiv", "\\"],
        setup=[copy_sample(HYO_SJIS + b".hiv")], stdout=ROOT_TEXT),
    # The folder of the output file.
    row("C", "output file in a folder named in UTF-8", ["/h", SAMPLE, "\\", "déjà/out.txt".encode("utf-8")],
        setup=[make_folder("déjà".encode("utf-8"))], files={"déjà/out.txt".encode("utf-8"): ROOT_FILE}),
    row("ja_JP.eucJP", "output file in a folder named in EUC-JP", ["/h", SAMPLE, "\\", "日本/出力.txt".encode("euc-jp")],
        setup=[make_folder("日本".encode("euc-jp"))], files={"日本/出力.txt".encode("euc-jp"): ROOT_FILE}),
    # The current folder is bytes too: a relative output file below it.
    row("C", "output file in a current folder named in UTF-8", ["/h", SAMPLE, "\\", "out.txt"],
        setup=[make_folder("déjà".encode("utf-8"))], cwd="déjà".encode("utf-8"),
        files={"déjà/out.txt".encode("utf-8"): ROOT_FILE}),
    # Key names and search values in the locale's character set, listed and echoed in it.
    row("ja_JP.SJIS", "Japanese key name", ["/h", SAMPLE, (PLUGINS + "\\日本語").encode("cp932")],
        stdout=JAPANESE_KEY),
    row("ja_JP.SJIS", "key name holding byte 0x5C in a character", ["/h", SAMPLE, "\\表".encode("cp932")],
        stderr="\\表 - キーが見つかりませんでした。\n"),
    row("ja_JP.SJIS", "search value holding byte 0x5C in a character",
        ["/h", SAMPLE, "\\software\\larkspur systems\\quill editor", "/s", "/fn", "表示名".encode("cp932")],
        stdout=SETTINGS_FOUND),
    row("ja_JP.eucJP", "Japanese key name", ["/h", SAMPLE, (PLUGINS + "\\日本語").encode("euc-jp")],
        stdout=JAPANESE_KEY),
    row("ja_JP.eucJP", "missing Japanese key echoed as typed", ["/h", SAMPLE, "\\日本".encode("euc-jp")],
        stderr="\\日本 - Key was not found.\n"),
    # Bytes that are no text in the locale: an invalid parameter, echoed as typed, never changed.
    row("ja_JP.UTF-8", "key name that is no UTF-8", ["/h", SAMPLE, b"\\caf\xe9"],
        stderr=b"\\caf\xe9" + " - パラメータが正しくありません。\n".encode("utf-8")),
    row("C", "search value that is no ASCII", ["/h", SAMPLE, "\\", "/f", OE],
        stderr=OE + b" - Parameter is invalid.\n"),
    # "/x" to standard output in a character set without some of its characters: each as "?", and
    # after the output one line on standard error says so (an output file is the exact copy). Only
    # "/x" says it: the other forms on standard output are for reading.
    row("C", "x to stdout with characters written as ?", ["/h", SAMPLE, PLUGINS, "/s", "/x"],
        stdout=PLUGINS_X.encode("ascii", errors="replace"), stderr=REPLACED_EN),
    row("ja_JP.SJIS", "x to stdout with characters written as ?, in Japanese", ["/h", SAMPLE, PLUGINS, "/s", "/x"],
        stdout=PLUGINS_X.encode("cp932", errors="replace"), stderr=REPLACED_JA),
    row("ja_JP.UTF-8", "x to stdout with every character shown", ["/h", SAMPLE, PLUGINS, "/s", "/x"], stdout=PLUGINS_X),
    row("C", "x to an output file is exact and says nothing", ["/h", SAMPLE, PLUGINS, "/s", "/x", "out.reg"],
        files={"out.reg": as_output_file(PLUGINS_X)}),
    row("C", "c x to stdout with characters written as ?",
        ["/h", "{fixtures}/compare_current.hiv", "/c", "{fixtures}/compare_base.hiv", "\\Software", "/s", "/fk", "rger",
         "/x"],
        stdout='Windows Registry Editor Version 5.00\n\n[HKEY_HIVE\\Software\\?rger]\n"?l"=dword:00000002\n\n',
        stderr=REPLACED_EN),
    row("C", "the listing to stdout with characters written as ? says nothing", ["/h", SAMPLE, PLUGINS, "/s", "/b"],
        stdout="".join(f"HKEY_HIVE{PLUGINS_SHOWN}{key}\n" for key in ["", "\\Alpha", "\\beta", "\\Caf?", "\\Spellcheck",
                                                                    "\\???"])),
    # An absolute output path in a locale of its own.
    row("en_US.ISO-8859-1", "absolute output path in Latin-1", ["/h", SAMPLE, "\\", b"{tmp}/caf\xe9.txt"],
        files={b"caf\xe9.txt": ROOT_FILE}),
]


def case(name, args, only, **expected):
    return dict(name=name, args=args, only=only, **expected)


CASES += [
    # Linux: an argument with a second "/" is the positional argument it stands for, even where it
    # begins like the option "/t" ("/tmp/...").
    case("absolute output path", ["/h", SAMPLE, "\\", "/s", "{tmp}/sub/out.txt"], "posix",
         setup=[make_folder(b"sub")], files={"sub/out.txt": as_output_file(golden_text("listing/sample_s"))}),
    case("only a leading slash is still an option", ["/h", SAMPLE, "\\", "/out.txt"], "posix",
         stderr="/out.txt - Parameter is invalid.\n"),
    case("third positional argument given as an absolute path", ["/h", SAMPLE, "\\", "out.txt", "/x/y"], "posix",
         stderr="/x/y - Parameter is invalid.\n"),
    case("--help alone", ["--help"], "posix", stdout=HELP_EN),
    case("--version alone", ["--version"], "posix", stdout=VERSION),
    # Linux: an argument that begins with "-" is an option of another grammar, refused before it
    # could become a key name or an output file; a file of such a name is given as "./-name".
    case("-s is refused", ["-s"], "posix", stderr="-s - Parameter is invalid.\n"),
    case("--json is no output file", ["/h", SAMPLE, "\\", "--json"], "posix",
         stderr="--json - Parameter is invalid.\n", files={"--json": None}),
    case("-s after the output file", ["/h", SAMPLE, "\\", "out.txt", "-s"], "posix",
         stderr="-s - Parameter is invalid.\n", files={"out.txt": None}),
    case("a file named -s given as ./-s", ["/h", SAMPLE, "\\", "./-s"], "posix", files={"-s": ROOT_FILE}),
    case("an option's value may begin with -", ["/h", SAMPLE, "\\", "/s", "/fd", "-s"], "posix"),
    case("a lone - is a name as before", ["-"], "posix", stderr="- - Invalid root key.\n"),
    case("--help beside a key name is a name as before", ["--help", "HKCU"], "posix",
         stderr="--help - Invalid root key.\n"),
    # Windows: the ANSI code page (1252 under Wine's English locale) has no 日本語; "/x" says so
    # after the output. (Code page 932 writes é as the e it best fits, no "?", and nothing is said.)
    case("Windows: x to stdout with characters written as ?", ["/h", SAMPLE, PLUGINS, "/s", "/x"], "win32",
         stdout=PLUGINS_X, stderr=REPLACED_EN),
    # Windows keeps its grammar: "/" begins an option, "--help" is a key name.
    case("Windows: a path beginning with a slash is an option", ["/h", SAMPLE, "\\", "/tmp/out.txt"], "win32",
         stderr="/tmp/out.txt - Parameter is invalid.\n"),
    case("Windows: --help is no option", ["--help"], "win32", stderr="--help - Invalid root key.\n"),
]
