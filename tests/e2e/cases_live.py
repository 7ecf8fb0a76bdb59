"""The Windows builds against Wine's live registry: the tree of wine_tree.reg (imported once per
run, fresh), listed to a UTF-16 file and to a redirected stdout; the root keys alone; the DRIVERS
rule; stored letter case; missing keys; and the two registry views.

Wine enumerates values sorted by name (case-insensitively, folding every letter), not in the
order they were written as Windows does; subkeys are sorted on both. The expected listings below
follow Wine's order. Modified times are the time of the import: a time within the import's few
seconds reads as MODIFIED, any other stays as it is and fails the comparison.

The view cases run a 32-bit build in a 64-bit prefix (wow64), as 64-bit Windows runs it. Where
no 32-bit code runs, the whole 32-bit table is skipped; the 64-bit build's view cases run."""
import calendar
import json
import os
import re
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TREE_FILE = os.path.join(HERE, "wine_tree.reg")
KEY = "HKCU\\Software\\KestrunTest"
FULL = "HKEY_CURRENT_USER\\Software\\KestrunTest"
MODIFIED = "<Modified> (import time)"
IMPORT_WINDOW = []  # seconds since 1970 (UTC) before and after the import


def wine(ctx, *args, wow64=False):
    result = ctx["target"].run_wine_program(list(args), wow64)
    if result.returncode != 0:
        raise RuntimeError(f"wine {' '.join(args)}: exit {result.returncode}: {result.stdout!r} {result.stderr!r}")
    return result.stdout.decode("latin-1")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def import_tree(ctx):
    ctx["target"].run_wine_program(["reg", "delete", KEY, "/f"])  # absent on a fresh prefix
    IMPORT_WINDOW[:] = [int(time.time())]
    wine(ctx, "reg", "import", windows_path(TREE_FILE))
    IMPORT_WINDOW.append(int(time.time()) + 1)


def normalize_times(data):
    """Modified times of the import become MODIFIED; the text stays in its own encoding."""
    utf16 = data.startswith(b"\xff\xfe")
    text = data[2:].decode("utf-16-le", errors="surrogatepass") if utf16 else data.decode("latin-1")

    def replace(match):
        year, month, day, hour, minute, second = (int(g) for g in match.groups())
        when = calendar.timegm((year, month, day, hour, minute, second))
        inside = IMPORT_WINDOW and IMPORT_WINDOW[0] - 1 <= when <= IMPORT_WINDOW[-1] + 1
        return MODIFIED if inside else match.group(0)

    text = re.sub(r"<Modified> (\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)", replace, text)
    return b"\xff\xfe" + text.encode("utf-16-le", errors="surrogatepass") if utf16 else text.encode("latin-1")


def as_output_file(text):
    return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")


def dump(data):
    """Sixteen bytes a line: offset, bytes (a "-" after the eighth), the printable characters."""
    out = ""
    for start in range(0, len(data), 16):
        row = data[start:start + 16]
        digits = "".join(("" if i == 0 else "-" if i == 8 else " ") + f"{b:02X}" for i, b in enumerate(row))
        chars = "".join(chr(b) if 0x20 <= b <= 0x7E else "." for b in row)
        out += f"\n\t{start:04X}  {digits:<47}  {chars}"
    return out


LONG_BINARY = dump(bytes(i % 256 for i in range(3000)))

TREE = f"""[{FULL}]
{MODIFIED}
(REG_SZ) (@) = Default text
(REG_SZ) back\\slash and "quotes" = a\\b "c"
(REG_BINARY) Binary = 
\t0000  DE AD BE EF                                      ....
(REG_1234) Custom type = 
\t0000  05 06 07                                         ...
(REG_DWORD) Dword = 42 (0x0000002A)
(REG_DWORD_BIG_ENDIAN) DwordBigEndian = 
\t0000  00 00 01 02                                      ....
(REG_DWORD) DwordMax = 4,294,967,295 (0xFFFFFFFF)
(REG_DWORD) DwordShort = 7 (0x00000007)
(REG_SZ) Empty string = 
(REG_BINARY) EmptyBinary = 
(REG_MULTI_SZ) EmptyMulti = 
(REG_EXPAND_SZ) Expand = %SystemRoot%\\system32
(REG_FULL_RESOURCE_DESCRIPTOR) FullResourceDescriptor = 
\t0000  00 01 02 03 04 05 06 07-08 09 0A 0B              ............
(REG_LINK) Link = 
\t0000  5C 00 52 00 65 00 67 00-69 00 73 00 74 00 72 00  \\.R.e.g.i.s.t.r.
\t0010  79 00 5C 00 4D 00 61 00-63 00 68 00 69 00 6E 00  y.\\.M.a.c.h.i.n.
\t0020  65 00 5C 00 53 00 6F 00-66 00 74 00 77 00 61 00  e.\\.S.o.f.t.w.a.
\t0030  72 00 65 00                                      r.e.
(REG_BINARY) LongBinary = {LONG_BINARY}
(REG_MULTI_SZ) Multi = 
\tone
\ttwo
(REG_NONE) None = 01 02
(REG_QWORD) Qword = 81,985,529,216,486,895 (0x0123456789ABCDEF)
(REG_RESOURCE_LIST) ResourceList = 
\t0000  00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  ................
(REG_RESOURCE_REQUIREMENTS_LIST) ResourceRequirementsList = 
\t0000  00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  ................
\t0010  10 11 12 13                                      ....
(REG_SZ) String = Hello, world
(REG_SZ) 名前 = 値 üß €

[{FULL}\\Empty]
{MODIFIED}

[{FULL}\\Level1]
{MODIFIED}
(REG_DWORD) Depth = 1 (0x00000001)
(REG_SZ) needle value = haystack with needle inside

[{FULL}\\Level1\\Level2]
{MODIFIED}
(REG_DWORD) Depth = 2 (0x00000002)

[{FULL}\\Level1\\Level2\\Level3]
{MODIFIED}
(REG_SZ) (@) = deep default
(REG_DWORD) Depth = 3 (0x00000003)

[{FULL}\\Level1\\Sibling]
{MODIFIED}

[{FULL}\\MixedCase]
{MODIFIED}

[{FULL}\\MixedCase\\SubKEY]
{MODIFIED}
(REG_SZ) Value = x

[{FULL}\\NeedleKey]
{MODIFIED}
(REG_SZ) other = nothing here

[{FULL}\\Order]
{MODIFIED}
(REG_SZ) (@) = default
(REG_SZ) _z = 0
(REG_SZ) A = 1
(REG_SZ) b = 2
(REG_SZ) éa = 4
(REG_SZ) Éb = 3

[{FULL}\\Ünïcödé]
{MODIFIED}
(REG_SZ) Café = crème brûlée

[{FULL}\\日本語キー]
{MODIFIED}
(REG_SZ) ascii = plain
(REG_SZ) 名前 = 日本語のデータ
"""

SUBKEYS = ["Empty", "Level1", "MixedCase", "NeedleKey", "Order", "Ünïcödé", "日本語キー"]
KEY_NAMES = [FULL + p for p in ["", "\\Empty", "\\Level1", "\\Level1\\Level2", "\\Level1\\Level2\\Level3",
                                "\\Level1\\Sibling", "\\MixedCase", "\\MixedCase\\SubKEY", "\\NeedleKey",
                                "\\Order", "\\Ünïcödé", "\\日本語キー"]]


def lines(*texts):
    return "".join(t + "\n" for t in texts)


def live(name, args, **expected):
    expected.setdefault("setup_once", [import_tree])
    expected.setdefault("normalize", normalize_times)
    return dict(name=name, args=args, only="win32", **expected)


CASES = [
    live("tree to file", [KEY, "/s", "/n", "out.txt"], files={"out.txt": as_output_file(TREE)}),
    # Redirected: CR LF, and the ANSI code page, in which the Japanese names become "?".
    live("tree to stdout", [KEY, "/s"], stdout=TREE),
    # "/u" is for hive files: the live registry lists as without it.
    live("u has no effect on the live registry", [KEY, "/s", "/u"], stdout=TREE),
    # On a console the text goes out as UTF-16 unconverted: every name shows as itself.
    live("to the console", [KEY + "\\日本語キー", "/l"], console=True,
         stdout=lines(f"[{FULL}\\日本語キー]", "ascii = plain", "名前 = 日本語のデータ")),
    live("l", [KEY + "\\Level1", "/s", "/l"], stdout=lines(
        f"[{FULL}\\Level1]", "Depth = 1 (0x00000001)", "needle value = haystack with needle inside", "",
        f"[{FULL}\\Level1\\Level2]", "Depth = 2 (0x00000002)", "",
        f"[{FULL}\\Level1\\Level2\\Level3]", "(@) = deep default", "Depth = 3 (0x00000003)", "",
        f"[{FULL}\\Level1\\Sibling]")),
    # Wine enumerates éa before Éb; /o folds A-Z only, and É (0xC9) sorts before é (0xE9).
    live("o", [KEY + "\\Order", "/o", "/n", "out.txt"], files={"out.txt": as_output_file(lines(
        f"[{FULL}\\Order]", MODIFIED, "(REG_SZ) (@) = default", "(REG_SZ) _z = 0", "(REG_SZ) A = 1",
        "(REG_SZ) b = 2", "(REG_SZ) Éb = 3", "(REG_SZ) éa = 4"))}),
    live("b with s", [KEY, "/b", "/s", "/n", "out.txt"], files={"out.txt": as_output_file(lines(*KEY_NAMES))}),
    live("bs", [KEY, "/bs", "/n", "out.txt"],
         files={"out.txt": as_output_file(lines(FULL, *(FULL + "\\" + name for name in SUBKEYS)))}),
    # k and n from one /f: a key whose name hits is written whole; elsewhere only hitting values.
    live("search in key and value names", [KEY, "/s", "/l", "/fkn", "NEEDLE"], stdout=lines(
        f"[{FULL}\\Level1]", "needle value = haystack with needle inside", "",
        f"[{FULL}\\NeedleKey]", "other = nothing here")),
    live("exact data search finds the hexadecimal form", [KEY, "/s", "/l", "/fde", "0x0000002a"],
         stdout=lines(f"[{FULL}]", "Dword = 42 (0x0000002A)")),
    live("type filter n", [KEY, "/s", "/tn"], stdout=lines(
        f"[{FULL}]", MODIFIED, "(REG_DWORD) Dword = 42 (0x0000002A)", "(REG_DWORD) DwordMax = 4,294,967,295 (0xFFFFFFFF)",
        "(REG_DWORD) DwordShort = 7 (0x00000007)", "(REG_QWORD) Qword = 81,985,529,216,486,895 (0x0123456789ABCDEF)", "",
        f"[{FULL}\\Level1]", MODIFIED, "(REG_DWORD) Depth = 1 (0x00000001)", "",
        f"[{FULL}\\Level1\\Level2]", MODIFIED, "(REG_DWORD) Depth = 2 (0x00000002)", "",
        f"[{FULL}\\Level1\\Level2\\Level3]", MODIFIED, "(REG_DWORD) Depth = 3 (0x00000003)")),
    live("stored case of every component", ["hkcu\\SOFTWARE\\kestruntest\\MIXEDCASE\\subkey\\", "/l"],
         stdout=lines(f"[{FULL}\\MixedCase\\SubKEY]", "Value = x")),
    # The registry opens a name in any case, beyond A-Z too, and the stored case is found with
    # the same fold: a component typed in another case of a non-ASCII letter shows as stored.
    live("stored case folds beyond A-Z", [KEY.upper() + "\\üNÏCÖDÉ", "/b"],
         stdout=lines("HKEY_CURRENT_USER\\Software\\KestrunTest\\Ünïcödé")),
    live("missing key", [KEY + "\\Level1\\Missing"], stderr=KEY + "\\Level1\\Missing - Key was not found.\n"),
    live("missing key ja", ["hkcu\\nothere\\"], lang="ja", stderr="hkcu\\nothere\\ - キーが見つかりませんでした。\n"),
]

# The root keys alone, in either form and any case: never opened to check, shown by the long name.
for typed, full in [("hkcr", "HKEY_CLASSES_ROOT"), ("Hkey_Classes_Root", "HKEY_CLASSES_ROOT"),
                    ("HKCU", "HKEY_CURRENT_USER"), ("hkey_current_user", "HKEY_CURRENT_USER"),
                    ("hklm", "HKEY_LOCAL_MACHINE"), ("HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"),
                    ("hku", "HKEY_USERS"), ("HKEY_USERS", "HKEY_USERS"),
                    ("HKCC", "HKEY_CURRENT_CONFIG"), ("hkey_current_config", "HKEY_CURRENT_CONFIG")]:
    CASES.append(live(f"root alone {typed}", [typed, "/b"], setup_once=[], stdout=full + "\n"))


def subkeys_by_reg(root, must_have=None):
    """The root's name, then its subkeys as Wine's own reg query lists them."""
    def expected(target, ctx):
        listed = [line for line in wine(ctx, "reg", "query", root).splitlines() if line.startswith(root + "\\")]
        if must_have and root + "\\" + must_have not in listed:
            return f"(reg query {root} does not list {must_have})"
        return lines(root, *listed)
    return expected


RULE_KEYS = ["HKLM\\Drivers\\KestrunDrvProbe", "HKLM\\Software\\KestrunDrvParent\\DRIVERS\\KestrunDrvProbe"]


def drivers_keys(ctx):
    for key in RULE_KEYS:
        wine(ctx, "reg", "add", key, "/f")


CASES += [
    live("root alone", ["HKCU"], setup_once=[], stdout=re.compile(
        r"\[HKEY_CURRENT_USER\]\n<Modified> \d{4}/[01]\d/[0-3]\d [0-2]\d:[0-5]\d:[0-5]\d\n(\(REG_\w+\) .*\n(\t.*\n)*)*")),
    live("root alone with bs", ["hkcu", "/bs"], setup_once=[], stdout=subkeys_by_reg("HKEY_CURRENT_USER", "Software")),
    # DRIVERS directly below HKEY_LOCAL_MACHINE is skipped by /s from the root (in any case), but
    # listed by /bs; below any other key it is an ordinary key.
    live("bs lists DRIVERS below HKLM", ["HKLM", "/bs"], setup_once=[drivers_keys],
         stdout=subkeys_by_reg("HKEY_LOCAL_MACHINE", "Drivers")),
    live("s from HKLM skips DRIVERS", ["HKLM", "/s", "/b", "/fk", "KestrunDrv"], setup_once=[drivers_keys],
         stdout=lines("HKEY_LOCAL_MACHINE\\Software\\KestrunDrvParent",
                      "HKEY_LOCAL_MACHINE\\Software\\KestrunDrvParent\\DRIVERS\\KestrunDrvProbe")),
]


def view_keys(ctx):
    """One key in each registry view of HKEY_LOCAL_MACHINE\\Software."""
    wine(ctx, "reg", "add", "HKLM\\Software\\KestrunView32", "/v", "Where", "/d", "32", "/f", "/reg:32", wow64=True)
    wine(ctx, "reg", "add", "HKLM\\Software\\KestrunView64", "/v", "Where", "/d", "64", "/f", "/reg:64", wow64=True)


def view(name, args, **expected):
    return live(name, args, setup_once=[view_keys], wow64=True, **expected)


# Both builds read the 64-bit view by default (the 32-bit one under WOW64) and the 32-bit view
# with /w, in the start key check and in every key the walk opens.
CASES += [
    view("64-bit view by default", ["HKLM\\Software\\KestrunView64", "/l"],
         stdout=lines("[HKEY_LOCAL_MACHINE\\Software\\KestrunView64]", "Where = 64")),
    view("32-bit key not in the default view", ["HKLM\\Software\\KestrunView32", "/l"],
         stderr="HKLM\\Software\\KestrunView32 - Key was not found.\n"),
    view("32-bit key not in the default view, in Japanese", ["HKLM\\Software\\KestrunView32", "/l"], lang="ja",
         stderr="HKLM\\Software\\KestrunView32 - キーが見つかりませんでした。\n"),
    view("w reads the 32-bit view", ["/w", "HKLM\\Software\\KestrunView32", "/l"],
         stdout=lines("[HKEY_LOCAL_MACHINE\\Software\\KestrunView32]", "Where = 32")),
    view("64-bit key not in the 32-bit view", ["HKLM\\Software\\KestrunView64", "/w"],
         stderr="HKLM\\Software\\KestrunView64 - Key was not found.\n"),
    # The 64-bit view holds the 32-bit one below Wow6432Node, as on Windows.
    view("walk in the default view", ["HKLM\\Software", "/s", "/b", "/fk", "KestrunView"],
         stdout=lines("HKEY_LOCAL_MACHINE\\Software\\KestrunView64",
                      "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\KestrunView32")),
    view("walk in the 32-bit view", ["HKLM\\Software", "/s", "/b", "/fk", "KestrunView", "/w"],
         stdout=lines("HKEY_LOCAL_MACHINE\\Software\\KestrunView32")),
]


# "/j" on the live registry: the same records as from a hive, in UTF-8 with LF line ends whatever
# the stream, and on a console as text.
JSON_MODIFIED = '"modified":"(import time)"'


def normalize_json_times(data):
    def replace(match):
        when = calendar.timegm(tuple(int(g) for g in match.groups()))
        inside = IMPORT_WINDOW and IMPORT_WINDOW[0] - 1 <= when <= IMPORT_WINDOW[-1] + 1
        return JSON_MODIFIED.encode() if inside else match.group(0)

    return re.sub(rb'"modified":"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.\d{7}Z"', replace, data)


def json_record(path, values):
    def value(name, type_, data, raw=None):
        out = {"name": name, "type": type_, "data": data}
        if raw is not None:
            out["raw"] = raw
        return out

    body = ",".join(json.dumps(value(*v), ensure_ascii=False, separators=(",", ":")) for v in values)
    return '{"path":' + json.dumps(path, ensure_ascii=False) + "," + JSON_MODIFIED + ',"values":[' + body + "]}\n"


LINK = "\\Registry\\Machine\\Software"
JSON_ROOT = json_record(FULL, [
    ("", "REG_SZ", "Default text"),
    ('back\\slash and "quotes"', "REG_SZ", 'a\\b "c"'),
    ("Binary", "REG_BINARY", "deadbeef"),
    ("Custom type", "REG_1234", "050607"),
    ("Dword", "REG_DWORD", 42),
    ("DwordBigEndian", "REG_DWORD_BIG_ENDIAN", 258),
    ("DwordMax", "REG_DWORD", 4294967295),
    ("DwordShort", "REG_DWORD", None, "07"),
    ("Empty string", "REG_SZ", ""),
    ("EmptyBinary", "REG_BINARY", ""),
    ("EmptyMulti", "REG_MULTI_SZ", []),
    ("Expand", "REG_EXPAND_SZ", "%SystemRoot%\\system32"),
    ("FullResourceDescriptor", "REG_FULL_RESOURCE_DESCRIPTOR", bytes(range(12)).hex()),
    ("Link", "REG_LINK", LINK, LINK.encode("utf-16-le").hex()),
    ("LongBinary", "REG_BINARY", bytes(i % 256 for i in range(3000)).hex()),
    ("Multi", "REG_MULTI_SZ", ["one", "two"]),
    ("None", "REG_NONE", "0102"),
    ("Qword", "REG_QWORD", 0x0123456789ABCDEF),
    ("ResourceList", "REG_RESOURCE_LIST", bytes(range(16)).hex()),
    ("ResourceRequirementsList", "REG_RESOURCE_REQUIREMENTS_LIST", bytes(range(20)).hex()),
    ("String", "REG_SZ", "Hello, world"),
    ("名前", "REG_SZ", "値 üß €"),
])
JSON_LEVEL1 = (json_record(FULL + "\\Level1", [("Depth", "REG_DWORD", 1),
                                               ("needle value", "REG_SZ", "haystack with needle inside")])
               + json_record(FULL + "\\Level1\\Level2", [("Depth", "REG_DWORD", 2)])
               + json_record(FULL + "\\Level1\\Level2\\Level3", [("", "REG_SZ", "deep default"),
                                                                ("Depth", "REG_DWORD", 3)])
               + json_record(FULL + "\\Level1\\Sibling", []))
JSON_JAPANESE = json_record(FULL + "\\日本語キー", [("ascii", "REG_SZ", "plain"), ("名前", "REG_SZ", "日本語のデータ")])

CASES += [
    live("j: every type to a file", [KEY, "/j", "/n", "out.json"], normalize=normalize_json_times,
         files={"out.json": JSON_ROOT.encode("utf-8")}),
    # Redirected: UTF-8 and LF, not the ANSI code page and CR LF of the listing.
    live("j: subkeys to stdout", [KEY + "\\Level1", "/s", "/j"], normalize=normalize_json_times,
         stdout=JSON_LEVEL1.encode("utf-8")),
    # The terminal breaks the long line where it wraps; every record ends in "}".
    live("j: to the console", [KEY + "\\日本語キー", "/j"], console=True,
         normalize=lambda data: normalize_json_times(re.sub(rb"(?<!})\n", b"", data)),
         stdout=JSON_JAPANESE),
]
