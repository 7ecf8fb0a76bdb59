""""/c": the comparison of two hives, byte for byte against a reference computed from the two
sides' own listings (compare_reference.py), on both builds, as text in the output file and as JSON
Lines; one case with the exact text of the issue's example."""
import importlib.util
import calendar
import json
import os
import re
import shutil
import subprocess
import time

_spec = importlib.util.spec_from_file_location("compare_reference",
                                               os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                            "compare_reference.py"))
reference = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(reference)

BASE = "{fixtures}/compare_base.hiv"
CURRENT = "{fixtures}/compare_current.hiv"
DIRTY = "{hives}/dirty/transactions_NTUSER.DAT"

# Options that shape the tree itself: every listing of the reference takes them.
SHAPE = {"/s", "/o", "/e"}


def split_options(options):
    """The options as (shape, filters other than "/d", the "/d" pair)."""
    shape, filters, date = [], [], []
    i = 0
    while i < len(options):
        o = options[i]
        if o.lower() in SHAPE:
            shape.append(o)
        elif o.lower() == "/d":
            date = options[i:i + 2]
            i += 1
        elif o.lower().startswith("/f"):
            filters += options[i:i + 2]
            i += 1
        else:
            filters.append(o)
        i += 1
    return shape, filters, date


_listings = {}


def listing(target, ctx, args, name):
    """The listing with `args` in the file `name`, as text; None when the start key is missing.
    The hives do not change during a run: each listing is made once (under Wine a run is slow)."""
    key = (target.binary, tuple(args), name)
    if key not in _listings:
        _listings[key] = make_listing(target, ctx, args, name)
    return _listings[key]


def make_listing(target, ctx, args, name):
    path = os.path.join(ctx["tmp"], name)
    if os.path.exists(path):
        os.remove(path)
    result = subprocess.run(target.command(args + [name, "/n"]), stdin=subprocess.DEVNULL, capture_output=True,
                            env=target.env("en"), cwd=ctx["tmp"], timeout=target.timeout)
    if not os.path.exists(path):
        assert b"Key was not found." in result.stderr, result.stderr
        return None
    data = open(path, "rb").read()
    if name.endswith(".json"):
        return data.decode("utf-8")
    assert data[:2] == b"\xff\xfe"
    return data[2:].decode("utf-16-le").replace("\r\n", "\n")


def side(target, ctx, hive, key, options, stored):
    shape, filters, date = split_options(options)
    base = ["/h", reference_path(hive, ctx), key] + (["/r"] if stored else [])
    text = listing(target, ctx, base + shape, "ref.txt")
    if text is None:
        return None
    records = reference.json_records(listing(target, ctx, base + shape + ["/j"], "ref.json"))
    filtered = reference.json_records(listing(target, ctx, base + shape + ["/j"] + filters, "ref.json"))
    dated = reference.json_records(listing(target, ctx, base + shape + ["/j"] + date, "ref.json"))
    return text, records, filtered, dated


def reference_path(text, ctx):
    for k in ("hives", "fixtures", "tmp", "build"):
        text = text.replace("{" + k + "}", ctx[k])
    return text


def expected(current, base, key, options, form, same_file=False):
    def compute(target, ctx):
        sides = {"current": side(target, ctx, current, key, options, False),
                 "base": side(target, ctx, base, key, options, same_file)}
        # The full paths the records name, as the build forms them: taken from the listings' own.
        extra = {}
        for name, field in (("current", "hive"), ("base", "baseline")):
            probe = listing(target, ctx, ["/h", reference_path(current if name == "current" else base, ctx), "\\",
                                          "/j"] + (["/r"] if name == "base" and same_file else []), "ref.json")
            extra[field] = json.loads(probe.splitlines()[0])["hive"]
        text, records = reference.compare(sides, "/e" in [o.lower() for o in options], extra)
        if form == "json":
            return "".join(json.dumps(r, ensure_ascii=False, separators=(",", ":")) + "\n" for r in records).encode()
        return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")
    return compute


def notices(hive):
    """What the listing of `hive` says on standard error (its logs applied): at its opening, or
    where the walk meets a part that could not be read."""
    def compute(target, ctx):
        result = subprocess.run(target.command(["/h", reference_path(hive, ctx), "\\", "/s", "ref.txt", "/n"]),
                                stdin=subprocess.DEVNULL, capture_output=True, env=target.env("en"), cwd=ctx["tmp"],
                                timeout=target.timeout)
        return result.stderr
    return compute


def both_notices(current, base):
    return lambda target, ctx: notices(current)(target, ctx) + notices(base)(target, ctx)


def copy_stored(ctx):
    """The dirty hive's file alone, without its logs: it can only be read as stored."""
    shutil.copyfile(reference_path(DIRTY, ctx), os.path.join(ctx["tmp"], "stored.dat"))


def utf16_file(text):
    """An output file's bytes: UTF-16LE with a byte-order mark and CR LF line ends."""
    return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le")


DAMAGED = "{fixtures}/damaged.hiv"
UNDAMAGED = "{fixtures}/undamaged.hiv"
TRUNCATED = "{fixtures}/truncated.hiv"
UNCUT = "{fixtures}/uncut.hiv"


PARTS = "Error: HKEY_HIVE\\Vendor\\Before - Parts of this key could not be read."


def damaged(name, current, base, options, expected):
    """The comparison of the whole trees to an output file, against its exact text."""
    out = "out.json" if "/j" in options else "out.reg" if "/x" in options else "out.txt"
    return dict(name="compare unread, " + name, args=["/h", current, "/c", base, "\\", "/s"] + options + [out],
                files={out: expected.encode() if out == "out.json" else utf16_file(expected)},
                stderr=both_notices(current, base))


def pair(name, current, base, key, options, form="text", same_file=False, baseline_arg=None, **extra):
    out = "out.json" if form == "json" else "out.txt"
    args = ["/h", current, "/c", baseline_arg or base, key] + options + (["/j"] if form == "json" else []) + [out]
    return dict(name="compare " + name, args=args, files={out: expected(current, base, key, options, form, same_file)},
                **extra)


CASES = [
    pair("tree", CURRENT, BASE, "\\", ["/s"]),
    pair("tree json", CURRENT, BASE, "\\", ["/s"], form="json"),
    pair("tree the other way", BASE, CURRENT, "\\", ["/s"]),
    pair("tree sorted", CURRENT, BASE, "\\", ["/s", "/o"]),
    pair("one key", CURRENT, BASE, "\\Types", []),
    pair("start key in the baseline only", CURRENT, BASE, "\\software\\tidewater\\cache", ["/s"]),
    pair("start key in the current only", CURRENT, BASE, "\\Software\\Tidewater\\Plugins", ["/s"]),
    pair("start key in another case", CURRENT, BASE, "\\Software\\renamed", []),
    pair("strings", CURRENT, BASE, "\\", ["/s", "/ts"]),
    pair("numbers", CURRENT, BASE, "\\", ["/s", "/tn"]),
    pair("binary", CURRENT, BASE, "\\", ["/s", "/tb"]),
    pair("other types", CURRENT, BASE, "\\", ["/s", "/to"]),
    pair("key names", CURRENT, BASE, "\\", ["/s", "/fk", "cache"]),
    pair("key names with subkeys", CURRENT, BASE, "\\", ["/s", "/fks", "tidewater"]),
    pair("value names", CURRENT, BASE, "\\", ["/s", "/fn", "legacy"]),
    pair("data", CURRENT, BASE, "\\", ["/s", "/fd", "one"]),
    pair("data, all values", CURRENT, BASE, "\\", ["/s", "/fda", "1.0"]),
    pair("date", CURRENT, BASE, "\\", ["/s", "/d", "2024/05/01"]),
    pair("date and data", CURRENT, BASE, "\\", ["/s", "/d", "2024/05/01", "/fd", "yes"], form="json"),
] + [
    # What one side could not read (the key that loops back, the value whose data lies past the
    # file) is neither added, removed nor changed, in any form, either way; "/e" tells of it
    # with the side's mark, and the patch deletes nothing.
    damaged(name, current, base, options, expected)
    for name, current, base, options, expected in [
        ("text", DAMAGED, UNDAMAGED, ["/e"], "+" + PARTS + "\n\n+Error: HKEY_HIVE\\Vendor\\Broken\\Vendor\n"),
        ("text the other way", UNDAMAGED, DAMAGED, ["/e"],
         "-" + PARTS + "\n\n-Error: HKEY_HIVE\\Vendor\\Broken\\Vendor\n"),
        ("text without e", DAMAGED, UNDAMAGED, [], ""),
        ("text the other way without e", UNDAMAGED, DAMAGED, [], ""),
        ("json", DAMAGED, UNDAMAGED, ["/e", "/j"],
         '{"path":"HKEY_HIVE\\\\Vendor\\\\Before","error":"parts could not be read","side":"current"}\n'
         '{"path":"HKEY_HIVE\\\\Vendor\\\\Broken\\\\Vendor","error":"cannot be opened","side":"current"}\n'),
        ("json the other way", UNDAMAGED, DAMAGED, ["/e", "/j"],
         '{"path":"HKEY_HIVE\\\\Vendor\\\\Before","error":"parts could not be read","side":"baseline"}\n'
         '{"path":"HKEY_HIVE\\\\Vendor\\\\Broken\\\\Vendor","error":"cannot be opened","side":"baseline"}\n'),
        ("x", DAMAGED, UNDAMAGED, ["/e", "/x"],
         "Windows Registry Editor Version 5.00\n\n; +" + PARTS + "\n\n; +Error: HKEY_HIVE\\Vendor\\Broken\\Vendor\n\n"),
        ("x the other way", UNDAMAGED, DAMAGED, ["/e", "/x"],
         "Windows Registry Editor Version 5.00\n\n; -" + PARTS + "\n\n; -Error: HKEY_HIVE\\Vendor\\Broken\\Vendor\n\n"),
        ("x without e", DAMAGED, UNDAMAGED, ["/x"], "Windows Registry Editor Version 5.00\n\n"),
        # Cut's subkey list lies past the end of the file: its subkeys are not added on the other side.
        ("a hive cut short", TRUNCATED, UNCUT, ["/e"],
         "+Error: HKEY_HIVE\\Cut - Parts of this key could not be read.\n"),
        ("a baseline cut short", UNCUT, TRUNCATED, ["/e", "/x"],
         "Windows Registry Editor Version 5.00\n\n; -Error: HKEY_HIVE\\Cut - Parts of this key could not be read.\n\n"),
        ("a baseline cut short without e", UNCUT, TRUNCATED, [], ""),
    ]
] + [
    # The notice of the damaged side's hive: where the walk meets its damage, or at its opening.
    pair("errors", DAMAGED, UNDAMAGED, "\\", ["/s", "/e"], stderr=both_notices(DAMAGED, UNDAMAGED)),
    pair("errors json", DAMAGED, UNDAMAGED, "\\", ["/s", "/e"], form="json", stderr=both_notices(DAMAGED, UNDAMAGED)),
    pair("errors the other way", UNDAMAGED, DAMAGED, "\\", ["/s", "/e"], stderr=both_notices(UNDAMAGED, DAMAGED)),
    pair("errors of a hive cut short, json", TRUNCATED, UNCUT, "\\", ["/s", "/e"], form="json",
         stderr=both_notices(TRUNCATED, UNCUT)),
    pair("errors of a baseline cut short", UNCUT, TRUNCATED, "\\", ["/s", "/e"], stderr=both_notices(UNCUT, TRUNCATED)),
] + [
    pair("unrelated hives", "{fixtures}/sample.hiv", "{fixtures}/filters.hiv", "\\", ["/s", "/o"]),
    pair("a hive with itself", "{fixtures}/filters.hiv", "{fixtures}/filters.hiv", "\\", ["/s"]),
    # A clean hive with itself is read once; each side still tells its damage, as its own file.
    *[dict(name=f"compare a damaged hive with itself, {name}", args=["/h", f"{{fixtures}}/{name}", "/c",
                                                                   f"{{fixtures}}/../fixtures/{name}", "\\", "/s"],
           stderr=f"{{fixtures}}/{name} - {notice}\n{{fixtures}}/../fixtures/{name} - {notice}\n")
      for name, notice in [("bins.hiv", "Hive is damaged; parts of it could not be read."),
                           ("healed.hiv", "Hive is damaged; its damaged parts were repaired.")]],
    pair("duplicate names", "{hives}/DuplicateSubkeysHive", "{hives}/ManySubkeysHive", "\\", ["/s"]),
    pair("big data", "{hives}/BigDataHive", "{hives}/StringValuesHive", "\\", ["/s"]),
    # The same file however written: as stored against its logs applied; the notices are the current's.
    pair("what the logs change", DIRTY, DIRTY, "\\", ["/s"], same_file=True,
         baseline_arg="{hives}/dirty/../dirty/transactions_NTUSER.DAT", stderr=notices(DIRTY)),
    pair("what the logs change json", DIRTY, DIRTY, "\\", ["/s"], form="json", same_file=True,
         baseline_arg="{hives}/dirty/../dirty/transactions_NTUSER.DAT", stderr=notices(DIRTY)),
    # The two hives are read at the same time; what each opening did is told in turn, the current's
    # first, and nothing of the baseline's when the current does not open.
    # The root of bins.hiv names C, whose bin cannot be read: what the baseline's root has more is
    # not removed.
    pair("the notices of both hives, the current's first", "{fixtures}/bins.hiv", DIRTY, "\\", ["/s"],
         stderr=both_notices("{fixtures}/bins.hiv", DIRTY)),
    dict(name="compare a current that does not open", args=["/h", "nosuch.hiv", "/c", DIRTY, "\\", "/s"],
         stderr=notices("nosuch.hiv")),
    dict(name="compare the example", args=["/h", CURRENT, "/c", BASE, "\\Software\\Tidewater", "/s"],
         stdout=" [HKEY_HIVE\\Software\\Tidewater]\n"
                "-<Modified> 2024/03/01 11:00:00\n"
                "+<Modified> 2024/05/02 09:30:00\n"
                "-(REG_SZ) Version = 1.0\n"
                "+(REG_SZ) Version = 1.1\n"
                "+(REG_DWORD) Channel = 2 (0x00000002)\n"
                "-(REG_SZ) Legacy = yes\n"
                "\n"
                "+[HKEY_HIVE\\Software\\Tidewater\\Plugins]\n"
                "+<Modified> 2024/05/02 09:30:00\n"
                "+(REG_SZ) (@) = enabled\n"
                "\n"
                "+[HKEY_HIVE\\Software\\Tidewater\\Plugins\\Deep]\n"
                "+<Modified> 2024/05/02 09:30:00\n"
                "+(REG_DWORD) Level = 3 (0x00000003)\n"
                "\n"
                "-[HKEY_HIVE\\Software\\Tidewater\\Cache]\n"
                "-<Modified> 2023/12/24 18:00:00\n"
                "\n"
                "-[HKEY_HIVE\\Software\\Tidewater\\Cache\\Old]\n"
                "-<Modified> 2024/03/01 11:00:00\n"
                "-(REG_DWORD) Stale = 1 (0x00000001)\n"),
    # The README's and the man page's recipe: the names of the changed values.
    dict(name="compare jq recipe", args=["/h", CURRENT, "/c", BASE, "\\", "/s", "/j"], only="posix",
         pipe="jq -r '.path as $k | .values[]? | select(.change == \"changed\") | \"\\($k)\\t\\(.name)\"'",
         skip=lambda target: None if shutil.which("jq") else "jq not installed (scripts/install-deps.sh)",
         stdout="HKEY_HIVE\\Software\\Tidewater\tVersion\n"
                "HKEY_HIVE\\Software\\\u00e4rger\t\u00d6l\n"
                + "".join(f"HKEY_HIVE\\Types\t{name}\n" for name in
                          ["Sz", "Expand", "Bin", "Dword", "BigEndian", "Link", "Multi", "Resources", "Qword", "None",
                           "Odd", "Retyped", "Big"])
                + "HKEY_HIVE\\Twins\\Twin\tA\nHKEY_HIVE\\Twins\\TWIN\tb\n"),
    # Names pair as the key-name lookup folds them, beyond A to Z too: Ärger and ärger are one key
    # whose case changed; the patch keeps the key.
    pair("a case-only rename beyond A to Z json", CURRENT, BASE, "\\Software", ["/s"], form="json"),
    dict(name="compare a case-only rename beyond A to Z",
         args=["/h", CURRENT, "/c", BASE, "\\Software", "/s", "/fk", "rger", "out.txt"],
         files={"out.txt": utf16_file("-[HKEY_HIVE\\Software\\\u00c4rger]\n"
                                      "+[HKEY_HIVE\\Software\\\u00e4rger]\n"
                                      "-(REG_DWORD) \u00d6l = 1 (0x00000001)\n"
                                      "+(REG_DWORD) \u00d6l = 2 (0x00000002)\n")}),
    # The start key typed in another case of its non-ASCII letter is each side's stored name: the
    # rename shown is the one the hives hold, whatever was typed.
    *[dict(name=f"compare the start key typed {typed}", args=["/h", CURRENT, "/c", BASE, f"\\Software\\{typed}", "out.txt"],
           files={"out.txt": utf16_file("-[HKEY_HIVE\\Software\\\u00c4rger]\n"
                                        "+[HKEY_HIVE\\Software\\\u00e4rger]\n"
                                        "-(REG_DWORD) \u00d6l = 1 (0x00000001)\n"
                                        "+(REG_DWORD) \u00d6l = 2 (0x00000002)\n")})
      for typed in ["\u00e4rger", "\u00c4RGER", "\u00e4RGER"]],
    # A key name's line feed is its own in the patch too: no CR is added before it.
    *[dict(name=f"compare x: a {kind} key's name keeps its line feeds",
           args=["/h", current, "/c", base, "\\", "/s", "/fk", "feed", "/x", "out.reg"],
           files={"out.reg": b"\xff\xfe" + ("Windows Registry Editor Version 5.00\r\n\r\n"
                                            f"[{mark}HKEY_HIVE\\line\r\nfeed]\r\n\r\n").encode("utf-16-le")})
      for kind, current, base, mark in [("removed", "{fixtures}/sample.hiv", "{fixtures}/names.hiv", "-"),
                                        ("added", "{fixtures}/names.hiv", "{fixtures}/sample.hiv", "")]],
    dict(name="compare x: a case-only rename beyond A to Z is no removed key",
         args=["/h", CURRENT, "/c", BASE, "\\Software", "/s", "/x", "out.reg"],
         files={"out.reg": utf16_file("Windows Registry Editor Version 5.00\n\n"
                                      "[HKEY_HIVE\\Software\\Tidewater]\n"
                                      "\"Legacy\"=-\n"
                                      "\"Version\"=\"1.1\"\n"
                                      "\"Channel\"=dword:00000002\n\n"
                                      "[HKEY_HIVE\\Software\\Tidewater\\Plugins]\n"
                                      "@=\"enabled\"\n\n"
                                      "[HKEY_HIVE\\Software\\Tidewater\\Plugins\\Deep]\n"
                                      "\"Level\"=dword:00000003\n\n"
                                      "[-HKEY_HIVE\\Software\\Tidewater\\Cache]\n\n"
                                      "[HKEY_HIVE\\Software\\\u00e4rger]\n"
                                      "\"\u00d6l\"=dword:00000002\n\n")}),
    # A value whose name changed in case alone is changed, old line and new; a patch cannot
    # rename it and writes nothing for it.
    dict(name="compare a value renamed in case alone",
         args=["/h", CURRENT, "/c", BASE, "\\Twins", "/s", "/j"],
         normalize=lambda data: re.sub(rb'"hive":"[^"]*","baseline":"[^"]*",', b"", data),
         stdout='{"path":"HKEY_HIVE\\\\Twins\\\\Twin","change":"changed","modified":"2024-03-01T11:00:00.0000000Z",'
                '"values":[{"name":"A","type":"REG_DWORD","data":2,"change":"changed",'
                '"before":{"type":"REG_DWORD","data":1}}]}\n'
                '{"path":"HKEY_HIVE\\\\Twins\\\\TWIN","change":"changed","modified":"2024-03-01T11:00:00.0000000Z",'
                '"values":[{"name":"b","type":"REG_DWORD","data":1,"change":"changed",'
                '"before":{"name":"B","type":"REG_DWORD","data":1}}]}\n'.encode()),  # LF on both builds
    dict(name="compare x: a value renamed in case alone gives nothing",
         args=["/h", CURRENT, "/c", BASE, "\\Twins", "/s", "/x", "out.reg"],
         files={"out.reg": utf16_file("Windows Registry Editor Version 5.00\n\n"
                                      "[HKEY_HIVE\\Twins\\Twin]\n\"A\"=dword:00000002\n\n")}),
    # "/r" with another file reads both sides as stored: a copy of the dirty hive without its logs
    # against the dirty hive itself differs in nothing, and neither side tells of logs.
    dict(name="compare r: both sides as stored", args=["/h", "stored.dat", "/r", "/c", DIRTY, "\\", "/s"],
         setup=[copy_stored]),
    dict(name="compare no differences, an empty file",
         args=["/h", "{fixtures}/sample.hiv", "/c", "{fixtures}/sample.hiv", "\\", "/s", "out.txt"],
         files={"out.txt": b"\xff\xfe"}),
]


def without_compare(args, stream):
    """What the run of `args` without its "/c" pair writes on `stream`; it must exit as the run does."""
    def compute(target, ctx):
        at = [a.lower() for a in args].index("/c")
        plain = [reference_path(a, ctx) for a in args[:at] + args[at + 2:]]
        result = subprocess.run(target.command(plain), stdin=subprocess.DEVNULL, capture_output=True,
                                env=target.env("en"), cwd=ctx["tmp"], timeout=target.timeout)
        assert result.returncode == 0, result.returncode
        return result.stdout if stream == "stdout" else result.stderr
    return compute


def as_without_compare(name, args, **extra):
    return dict(name=name, args=args, only="posix", stdout=without_compare(args, "stdout"),
                stderr=without_compare(args, "stderr"), **extra)


# Without "/h" on Linux there is no current registry to compare with: the run says exactly what it
# says without "/c" (the key not found), and nothing of the baseline's logs or damage. The
# baseline is still checked as a hive file.
CASES += [
    as_without_compare("compare linux: a dirty baseline tells nothing of its logs",
                       ["/c", DIRTY, "HKLM\\Software", "/s"]),
    as_without_compare("compare linux: a damaged baseline, json to a file",
                       ["/c", "{fixtures}/bins.hiv", "HKCU", "/s", "/j", "out.json"], files={"out.json": None}),
    dict(name="compare linux: a baseline that is no hive", args=["/c", "{fixtures}/README.md", "HKLM\\Software"],
         only="posix", stderr="{fixtures}/README.md - File was not able to open.\n"),
]

# The live registry under Wine against a hive built from the same content: the key's root stands
# for the live key. The live keys' times are those of the setup, shown as LIVE_TIME.
LIVE_KEY = "HKCU\\Software\\KestrunCompare"
LIVE_FULL = "HKEY_CURRENT_USER\\Software\\KestrunCompare"
LIVE_TIME = "(set-up time)"
LIVE_WINDOW = []


def reg(ctx, *args):
    result = ctx["target"].run_wine_program(["reg"] + list(args))
    if result.returncode != 0:
        raise RuntimeError(f"reg {' '.join(args)}: exit {result.returncode}: {result.stdout!r} {result.stderr!r}")


def live_tree(ctx):
    LIVE_WINDOW[:] = [int(time.time())]
    ctx["target"].run_wine_program(["reg", "delete", LIVE_KEY, "/f"])  # absent on a fresh prefix
    reg(ctx, "add", LIVE_KEY, "/v", "Keep", "/d", "same", "/f")
    reg(ctx, "add", LIVE_KEY, "/v", "Count", "/t", "REG_DWORD", "/d", "1", "/f")
    reg(ctx, "add", LIVE_KEY + "\\Gone", "/v", "Old", "/t", "REG_DWORD", "/d", "5", "/f")
    reg(ctx, "add", LIVE_KEY + "\\Sub", "/v", "X", "/d", "x", "/f")
    LIVE_WINDOW.append(int(time.time()) + 1)


def live_changes(ctx):
    live_tree(ctx)
    reg(ctx, "add", LIVE_KEY, "/v", "Count", "/t", "REG_DWORD", "/d", "2", "/f")
    reg(ctx, "add", LIVE_KEY, "/v", "New", "/d", "added", "/f")
    reg(ctx, "delete", LIVE_KEY + "\\Gone", "/f")
    LIVE_WINDOW.append(int(time.time()) + 1)


def live_times(data):
    text = data.decode("latin-1")

    def replace(match):
        when = calendar.timegm(tuple(int(g) for g in match.groups()))
        return "+<Modified> " + LIVE_TIME if LIVE_WINDOW[0] - 1 <= when <= LIVE_WINDOW[-1] + 1 else match.group(0)

    return re.sub(r"\+<Modified> (\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)", replace, text).encode("latin-1")


def live_block(path, *lines):
    return "\n".join([" [" + path + "]", "-<Modified> 2024/03/01 11:00:00", "+<Modified> " + LIVE_TIME] + list(lines))


LIVE_CHANGED = "\n\n".join([
    live_block(LIVE_FULL, "-(REG_DWORD) Count = 1 (0x00000001)", "+(REG_DWORD) Count = 2 (0x00000002)",
               "+(REG_SZ) New = added"),
    live_block(LIVE_FULL + "\\Sub"),
    "-[" + LIVE_FULL + "\\Gone]\n-<Modified> 2024/03/01 11:00:00\n-(REG_DWORD) Old = 5 (0x00000005)"]) + "\n"

CASES += [
    dict(name="compare live: the same content", args=["/c", "{fixtures}/live_base.hiv", LIVE_KEY, "/s"],
         only="win32", setup=[live_tree], normalize=live_times,
         stdout="\n\n".join([live_block(LIVE_FULL), live_block(LIVE_FULL + "\\Gone"),
                              live_block(LIVE_FULL + "\\Sub")]) + "\n"),
    dict(name="compare live: after reg add and reg delete", args=["/c", "{fixtures}/live_base.hiv", LIVE_KEY, "/s"],
         only="win32", setup=[live_changes], normalize=live_times, stdout=LIVE_CHANGED),
    dict(name="compare live: 32-bit view", args=["/w", "/c", "{fixtures}/live_base.hiv", LIVE_KEY, "/s"],
         only="win32", setup=[live_changes], normalize=live_times, stdout=LIVE_CHANGED),
]

# The patch of a damaged current, under Wine: the undamaged baseline imported, then the patch (its
# "/e" comments too), lists as the baseline, since the current holds all of it and the patch
# deleted nothing that the current could not read. Compared as the patch round trip of
# cases_regfile.py compares: without times and classes, blocks in the order of their headers.
DAMAGED_KEY = "HKCU\\Software\\KestrunDamaged"


def run_allowing_notices(target, ctx, args):
    """kestrun, whose damaged hive gives its notice on standard error."""
    result = subprocess.run(target.command(args), stdin=subprocess.DEVNULL, capture_output=True,
                            env=target.env("en"), cwd=ctx["tmp"], timeout=target.timeout)
    if result.returncode != 0:
        raise RuntimeError(f"kestrun {args}: {result.returncode} {result.stderr!r}")


def import_damaged_patch(ctx):
    target = ctx["target"]
    for name in ("damaged.hiv", "undamaged.hiv"):
        shutil.copyfile(os.path.join(ctx["fixtures"], name), os.path.join(ctx["tmp"], name))
    target.run_wine_program(["reg", "delete", DAMAGED_KEY, "/f", "/reg:64"])  # absent on a fresh prefix
    run_allowing_notices(target, ctx, ["/h", "undamaged.hiv", "/m", DAMAGED_KEY, "\\", "/s", "/x", "/n", "base.reg"])
    run_allowing_notices(target, ctx, ["/h", "damaged.hiv", "/c", "undamaged.hiv", "/m", DAMAGED_KEY, "\\", "/s", "/e",
                                       "/x", "/n", "patch.reg"])
    patch = open(os.path.join(ctx["tmp"], "patch.reg"), "rb").read()[2:].decode("utf-16-le").split("\r\n")
    assert not [line for line in patch if line.startswith("[-") or line.endswith("=-")], patch
    for name in ("base.reg", "patch.reg"):
        result = target.run_wine_program(["reg", "import", regfile.windows_path(os.path.join(ctx["tmp"], name)),
                                          "/reg:64"])
        if result.returncode != 0:
            raise RuntimeError(f"reg import {name}: {result.returncode} {result.stdout!r} {result.stderr!r}")


def undamaged_listing(target, ctx):
    shutil.copyfile(os.path.join(ctx["fixtures"], "undamaged.hiv"), os.path.join(ctx["tmp"], "undamaged.hiv"))
    run_allowing_notices(target, ctx, ["/h", "undamaged.hiv", "/m", DAMAGED_KEY, "\\", "/s", "/o", "/n", "hive.txt"])
    return regfile.blocks_in_name_order(open(os.path.join(ctx["tmp"], "hive.txt"), "rb").read())


import cases_regfile as regfile  # noqa: E402

CASES += [
    dict(name="compare x of a damaged current: the baseline and the patch imported list as the baseline",
         args=[DAMAGED_KEY, "/s", "/o", "/n", "live.txt"], only="win32", setup_once=[import_damaged_patch],
         normalize=regfile.blocks_in_name_order, files={"live.txt": undamaged_listing}),
]
