""""/j": JSON Lines to a redirected standard output and to a file, the same bytes on both builds
(UTF-8 without a byte-order mark, LF line ends); the hive file named by its full path; "/n", the
overwrite prompt and "/p" as with the listing; and the three recipes of the README and the man
page, run through Debian's jq and the Sleuth Kit's mactime."""
import json
import os
import shutil

SETTINGS = "\\Software\\Larkspur Systems\\Quill Editor\\Settings"


def compact(obj):
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"))


def settings_line(hive):
    values = [
        {"name": "AutoSave", "type": "REG_DWORD", "data": 1},
        {"name": "AutoSaveSeconds", "type": "REG_DWORD", "data": 1234567},
        {"name": "UndoLimit", "type": "REG_DWORD", "data": 4294967295},
        {"name": "Signature", "type": "REG_DWORD_BIG_ENDIAN", "data": 0x12345678},
        {"name": "WindowPlacement", "type": "REG_BINARY",
         "data": "2c0000000000000001000000ffffffffffffffffffffffffffffffff6e000000460000004e040000"},
        {"name": "LastSession", "type": "REG_QWORD", "data": 133480000000000000},
        {"name": "RecentFiles", "type": "REG_MULTI_SZ",
         "data": ["C:\\Users\\Public\\Plan.txt", "D:\\Notes\\Minutes 2024.txt"]},
        {"name": "ExcludedFolders", "type": "REG_MULTI_SZ", "data": []},
        {"name": "TemplateDir", "type": "REG_EXPAND_SZ", "data": "%APPDATA%\\Larkspur\\Quill\\Templates"},
        {"name": "Marker", "type": "REG_NONE", "data": "01020a"},
        {"name": "Reserved", "type": "REG_NONE", "data": ""},
        {"name": "LayoutState", "type": "REG_20", "data": "514c530002001080"},
        {"name": "Résumé", "type": "REG_SZ", "data": "Curriculum vitæ"},
        {"name": "表示名", "type": "REG_SZ", "data": "日本語の設定"},
    ]
    return compact({"path": "HKEY_HIVE" + SETTINGS, "modified": "2024-03-01T02:00:00.0000000Z",
                    "class": "QuillSettings", "hive": hive, "values": values}) + "\n"


def copy_sample(ctx):
    shutil.copyfile(os.path.join(ctx["fixtures"], "sample.hiv"), os.path.join(ctx["tmp"], "sample.hiv"))


def hive_path(target, ctx):
    """The full path of {tmp}/sample.hiv as the build forms it (Wine maps the Linux root to Z:)."""
    if target.wine:
        return "Z:" + ctx["tmp"].replace("/", "\\") + "\\sample.hiv"
    return ctx["tmp"] + "/sample.hiv"


def settings_bytes(target, ctx):
    return settings_line(hive_path(target, ctx)).encode("utf-8")


def old_file(ctx):
    with open(os.path.join(ctx["tmp"], "out.json"), "wb") as f:
        f.write(b"old")


def case(name, args, **expected):
    expected.setdefault("setup", [copy_sample])
    return dict(name=name, args=["/h", "sample.hiv"] + args, **expected)


def tool_missing(*tools):
    def reason(target):
        missing = [t for t in tools if shutil.which(t) is None]
        return f"{', '.join(missing)} not installed (scripts/install-deps.sh)" if missing else None
    return reason


# The recipes exactly as the README and the man page give them, on the bundled sample hive.
RECIPE_VALUES = "jq -r '.values[] | [.name, .type, (.data | tostring)] | @tsv'"
RECIPE_TIMELINE = "jq -rs 'map(select(.modified)) | sort_by(.modified) | .[] | \"\\(.modified)  \\(.path)\"'"
RECIPE_BODY = ("jq -r 'select(.modified) | \"0|\\(.path)|0|0|0|0|0|0|\\(.modified[:19] + \"Z\" | fromdateiso8601)|0|0\"'"
               " > body.txt && mactime -y -b body.txt 1970-01-02")

TIMES = [("2024-02-29T23", "HKEY_HIVE"), ("2024-03-01T00", "HKEY_HIVE\\Software"),
         ("2024-03-01T00", "HKEY_HIVE\\Software\\Larkspur Systems"),
         ("2024-03-01T01", "HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor"),
         ("2024-03-01T02", "HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Settings"),
         ("2024-03-01T03", "HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Plugins"),
         ("2024-03-01T04", "HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Plugins\\Spellcheck"),
         ("2024-03-01T05", "HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Plugins\\beta"),
         ("2024-03-01T06", "HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Plugins\\Café"),
         ("2024-03-01T07", "HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Plugins\\日本語"),
         ("2024-03-01T08", "HKEY_HIVE\\Software\\Larkspur Systems\\Quill Editor\\Plugins\\Alpha"),
         ("2024-03-01T09", "HKEY_HIVE\\Software\\Larkspur Systems\\Shared"),
         ("2024-03-01T10", "HKEY_HIVE\\Software\\Tidewater Instruments"),
         ("2024-03-01T10", "HKEY_HIVE\\Software\\Tidewater Instruments\\Gauge Monitor"),
         ("2024-03-01T11", "HKEY_HIVE\\Software\\Tidewater Instruments\\Gauge Monitor\\Devices"),
         ("2024-03-01T11", "HKEY_HIVE\\Software\\Tidewater Instruments\\Gauge Monitor\\Devices\\Port0")]


def mactime_lines():
    out, last = "", None
    for hour, path in TIMES:
        stamp = f"{hour}:00:00Z" if hour != last else ""
        out += f"{stamp:<20}        0 m... 0 0        0        0        {path}\n"
        last = hour
    return out


CASES = [
    case("j to redirected stdout: UTF-8, LF, every type", [SETTINGS, "/j"], stdout=settings_bytes),
    # Thousands of keys: composed in batches on several threads, whose bytes the writer takes
    # over whole; not one carriage return reaches the redirected stream on either build.
    dict(name="j to redirected stdout from batches: LF only", args=["/h", "{hives}/ManySubkeysHive", "\\", "/s", "/j"],
         pipe="tr -cd '\\r' | wc -c", stdout=b"0\n"),
    case("j to a file: UTF-8 without a byte-order mark", [SETTINGS, "/J", "/n", "out.json"],
         files={"out.json": settings_bytes}),
    # No console on standard error to ask on: the answer is No, and the old file stays.
    case("j: an existing file is kept without a console to ask on", [SETTINGS, "/j", "out.json"],
         setup=[copy_sample, old_file], files={"out.json": b"old"}),
    case("j with p: the progress on stdout, the records in the file", [SETTINGS, "/j", "/p", "/n", "out.json"],
         stdout="HKEY_HIVE" + SETTINGS + " 1/1 (100%)" + "\b" * 10 + "1/1 (100%)\n",
         files={"out.json": settings_bytes}, only="posix"),
    # A file name no locale decodes: its bytes come back as \udcxx escapes, nothing replaced.
    dict(name="j: an undecodable hive name as escapes", args=[b"/h", b"\xff.hiv", b"\\Software\\Tidewater Instruments", b"/j"],
         setup=[lambda ctx: shutil.copyfile(os.path.join(ctx["fixtures"], "sample.hiv"),
                                             os.path.join(os.fsencode(ctx["tmp"]), b"\xff.hiv"))],
         stdout=lambda target, ctx: (compact({"path": "HKEY_HIVE\\Software\\Tidewater Instruments",
                                              "modified": "2024-03-01T10:00:00.0000000Z"})[:-1]
                                     + ',"hive":"' + ctx["tmp"].replace("\\", "\\\\") + '/\\udcff.hiv","values":[]}\n'
                                     ).encode("utf-8"),
         only="posix"),
    case("recipe: every value of one key", ["\\Software\\Larkspur Systems\\Quill Editor", "/j"], pipe=RECIPE_VALUES,
         stdout="\tREG_SZ\tQuill Editor\nInstallPath\tREG_SZ\tC:\\\\Program Files\\\\Larkspur\\\\Quill\n"
                "Version\tREG_SZ\t4.2.17\nBuild\tREG_QWORD\t4002017\n",
         only="posix", skip=tool_missing("jq")),
    case("recipe: a timeline of keys by modified time", ["\\", "/s", "/j"], pipe=RECIPE_TIMELINE,
         stdout="".join(f"{hour}:00:00.0000000Z  {path}\n" for hour, path in sorted(TIMES, key=lambda t: t[0])),
         only="posix", skip=tool_missing("jq")),
    case("recipe: body-file lines that mactime turns into a timeline", ["\\", "/s", "/j"], pipe=RECIPE_BODY,
         stdout=mactime_lines(), only="posix", skip=tool_missing("jq", "mactime")),
]
