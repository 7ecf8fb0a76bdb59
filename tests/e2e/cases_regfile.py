""""/x": registry editor files, byte for byte, against two references.

- Any build, hive files: the file computed here from the same keys' JSON Lines ("/j", another
  path through the program), by the format's own rules, written as a UTF-16 output file.
- Windows builds under Wine: Wine's `reg export` of a live tree (its own tests compare it with
  Windows), and a round trip: a hive's "/x" with "/m" imported by `reg import` lists, value line
  for value line, as the hive does. Where Wine departs from Windows' own form, the expected text
  is Wine's with that line in the form kestrun writes (DEPARTURES)."""
import json
import os
import re
import shutil
import subprocess

from cases_live import KEY, import_tree, windows_path

SAMPLE = "{fixtures}/sample.hiv"
NAMES = "{fixtures}/names.hiv"
REGFILE = "{fixtures}/regfile.hiv"
FIRST_LINES = "Windows Registry Editor Version 5.00\n\n"
TYPES = {"REG_NONE": 0, "REG_SZ": 1, "REG_EXPAND_SZ": 2, "REG_BINARY": 3, "REG_DWORD": 4,
         "REG_DWORD_BIG_ENDIAN": 5, "REG_LINK": 6, "REG_MULTI_SZ": 7, "REG_RESOURCE_LIST": 8,
         "REG_FULL_RESOURCE_DESCRIPTOR": 9, "REG_RESOURCE_REQUIREMENTS_LIST": 10, "REG_QWORD": 11}


def stored_bytes(value):
    """The value's stored bytes from its JSON form (README, "JSON Lines for programs")."""
    if "raw" in value:
        return bytes.fromhex(value["raw"])
    kind, data = value["type"], value["data"]
    if kind in ("REG_SZ", "REG_EXPAND_SZ", "REG_LINK"):
        return (data + "\0").encode("utf-16-le", errors="surrogatepass")
    if kind == "REG_MULTI_SZ":
        return "".join(s + "\0" for s in data + [""]).encode("utf-16-le", errors="surrogatepass") if data else b"\0\0"
    if kind == "REG_DWORD":
        return data.to_bytes(4, "little")
    if kind == "REG_DWORD_BIG_ENDIAN":
        return data.to_bytes(4, "big")
    if kind == "REG_QWORD":
        return data.to_bytes(8, "little")
    return bytes.fromhex(data)


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\r", "\\r").replace("\n", "\\n") + '"'


def units(text):
    return len(text.encode("utf-16-le", errors="surrogatepass")) // 2


def value_line(name, type_number, data):
    head = quoted(name) + "=" if name else "@="
    if type_number == 1 and len(data) >= 2 and len(data) % 2 == 0:
        text = data.decode("utf-16-le", errors="surrogatepass")
        if text.find("\0") == len(text) - 1:
            return head + quoted(text[:-1]) + "\n"
    if type_number == 4 and len(data) == 4:
        return head + "dword:%08x\n" % int.from_bytes(data, "little")
    head += "hex:" if type_number == 3 else "hex(%x):" % type_number
    # A line breaks after the comma that brings it to 77 characters or more.
    out, width = head, units(head)
    for i, byte in enumerate(data):
        out += "%02x" % byte
        if i + 1 < len(data):
            out += ","
            width += 3
            if width >= 77:
                out += "\\\n  "
                width = 2
    return out + "\n"


def reg_from_json(records, errors=False):
    """The file's lines, without their line ends: a key's path keeps its own line feeds. `errors`:
    "/e", which writes a comment after the values of a key that could not be read whole."""
    out = FIRST_LINES.split("\n")[:-1]
    for line in records.decode("utf-8").splitlines():
        record = json.loads(line)
        if "error" in record:  # a comment, which an import passes over
            out += ["; Error: " + record["path"], ""]
            continue
        out.append("[" + record["path"] + "]")
        for value in record["values"]:
            type_number = TYPES[value["type"]] if value["type"] in TYPES else int(value["type"][4:], 16)
            out += value_line(value["name"], type_number, stored_bytes(value)).split("\n")[:-1]
        if errors and record.get("incomplete"):
            out.append("; Error: " + record["path"] + " - Parts of this key could not be read.")
        out.append("")
    return out


def as_output_file(lines):
    return b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le", errors="surrogatepass")


def run_kestrun(target, ctx, args):
    args = [a.replace("{fixtures}", ctx["fixtures"]).replace("{tmp}", ctx["tmp"]) for a in args]
    result = subprocess.run(target.command(args), stdin=subprocess.DEVNULL, capture_output=True,
                            env=target.env("en"), cwd=ctx["tmp"], timeout=target.timeout)
    # The damage notice of a hive that could not be read whole is the run's own, not a failure.
    stderr = b"".join(line for line in result.stderr.splitlines(True)
                      if not line.rstrip(b"\r\n").endswith(b" - Hive is damaged; parts of it could not be read."))
    if result.returncode != 0 or stderr:
        raise RuntimeError(f"kestrun {args}: {result.returncode} {result.stderr!r}")
    return result.stdout


def from_json(args):
    """The expected output file: the same run with "/j" in place of "/x", turned into a .reg file."""
    errors = "/e" in [a.lower() for a in args]
    return lambda target, ctx: as_output_file(reg_from_json(run_kestrun(target, ctx, args + ["/j"]), errors))


def hive_case(name, args, **extra):
    return dict(name="x " + name, args=args + ["/x", "/n", "out.reg"], files={"out.reg": from_json(args)}, **extra)


CASES = [
    hive_case("every type", ["/h", SAMPLE, "\\", "/s"]),
    hive_case("every type, sorted, with m", ["/h", SAMPLE, "\\", "/s", "/o", "/m", "hklm\\SOFTWARE"]),
    hive_case("odd strings, big data, names with line breaks and nulls", ["/h", NAMES, "\\", "/s"]),
    hive_case("round-trip values and the odd ones", ["/h", REGFILE, "\\", "/s", "/m", "HKCU\\Software\\K"]),
    hive_case("filters select keys and values as for the listing", ["/h", SAMPLE, "\\", "/s", "/tn", "/fk", "Settings"]),
    hive_case("a value search with a", ["/h", SAMPLE, "\\", "/s", "/fda", "Medium"]),
    hive_case("a key that cannot be opened, and one that could not be read whole, as comments",
              ["/h", "{fixtures}/damaged.hiv", "\\", "/s", "/e"],
              stderr="{fixtures}/damaged.hiv - Hive is damaged; parts of it could not be read.\n"),
    dict(name="x to redirected stdout: the same text in the locale's character set",
         args=["/h", SAMPLE, "\\software\\tidewater instruments\\gauge monitor", "/x", "/m", "HKLM\\SOFTWARE"],
         stdout=FIRST_LINES + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Software\\Tidewater Instruments\\Gauge Monitor]\n"
                "\"SampleRate\"=dword:000000fa\n\n"),
    dict(name="x of a hive without m: HKEY_HIVE", args=["/h", SAMPLE, "\\software\\tidewater instruments", "/x"],
         stdout=FIRST_LINES + "[HKEY_HIVE\\Software\\Tidewater Instruments]\n\n"),
]

# Wine's own lines where it departs from Windows, and the line kestrun writes instead.
DEPARTURES = [
    # A 1-byte REG_DWORD: Wine reads four bytes, three of them past the data.
    (r'"DwordShort"=dword:[0-9a-f]{6}07', '"DwordShort"=hex(4):07'),
    # A REG_SZ with a null inside: Wine writes the text up to it, which an import cuts there.
    (r'"Embedded null"="a"', '"Embedded null"=hex(1):61,00,00,00,62,00,00,00'),
]


def exported_by_wine(key):
    def expected(target, ctx):
        path = os.path.join(ctx["tmp"], "wine.reg")
        result = ctx["target"].run_wine_program(["reg", "export", key, windows_path(path), "/y", "/reg:64"])
        if result.returncode != 0:
            raise RuntimeError(f"reg export {key}: {result.returncode} {result.stdout!r}")
        text = open(path, "rb").read().decode("utf-16")
        for wine_line, ours in DEPARTURES:
            text = re.sub(wine_line, lambda m: ours, text)
        return b"\xff\xfe" + text.encode("utf-16-le")
    return expected


ROUND_KEY = "HKCU\\Software\\KestrunRoundTrip"


def import_round_trip(ctx):
    """The Round key of regfile.hiv, written with "/x" as a key of the live registry, imported."""
    target = ctx["target"]
    shutil.copyfile(os.path.join(ctx["fixtures"], "regfile.hiv"), os.path.join(ctx["tmp"], "regfile.hiv"))
    run_kestrun(target, ctx, ["/h", "regfile.hiv", "/m", ROUND_KEY, "Round", "/s", "/x", "/n", "rt.reg"])
    target.run_wine_program(["reg", "delete", ROUND_KEY, "/f", "/reg:64"])  # absent on a fresh prefix
    result = target.run_wine_program(["reg", "import", windows_path(os.path.join(ctx["tmp"], "rt.reg")), "/reg:64"])
    if result.returncode != 0:
        raise RuntimeError(f"reg import: {result.returncode} {result.stdout!r} {result.stderr!r}")


def without_times(data):
    if not data.startswith(b"\xff\xfe"):
        return data
    text = data[2:].decode("utf-16-le", errors="surrogatepass")
    return b"\xff\xfe" + re.sub(r"<Modified> [^\r]*\r\n", "", text).encode("utf-16-le", errors="surrogatepass")


def hive_listing(target, ctx):
    shutil.copyfile(os.path.join(ctx["fixtures"], "regfile.hiv"), os.path.join(ctx["tmp"], "regfile.hiv"))
    run_kestrun(target, ctx, ["/h", "regfile.hiv", "/m", ROUND_KEY, "Round", "/s", "/o", "/n", "hive.txt"])
    return without_times(open(os.path.join(ctx["tmp"], "hive.txt"), "rb").read())


def wine_case(name, args, **expected):
    expected.setdefault("setup_once", [import_tree])
    return dict(name=name, args=args, only="win32", **expected)


CASES += [
    wine_case("x of the live tree is Wine's reg export", [KEY, "/s", "/x", "/n", "x.reg"],
              files={"x.reg": exported_by_wine(KEY)}),
    # Wine lists values by lower-cased name, as "/o" sorts them here (no two names differ in case).
    wine_case("x round trip: the imported hive lists as the hive", [ROUND_KEY + "\\Round", "/s", "/o", "/n", "live.txt"],
              setup_once=[import_round_trip], normalize=without_times, files={"live.txt": hive_listing}),
    wine_case("x of the imported tree is Wine's reg export", [ROUND_KEY + "\\Round", "/s", "/x", "/n", "x.reg"],
              setup_once=[import_round_trip], files={"x.reg": exported_by_wine(ROUND_KEY + "\\Round")}),
]

# Key names with a line feed, alone and after a CR, which no .reg import can make: Wine's export
# writes a key's name as it is, its line feeds without a CR of their own (a value's name and data
# have theirs escaped as \n).
LINE_FEED_KEY = "HKCU\\Software\\KestrunLineFeed"


def add_line_feed_keys(ctx):
    target = ctx["target"]
    target.run_wine_program(["reg", "delete", LINE_FEED_KEY, "/f", "/reg:64"])  # absent on a fresh prefix
    for name, value in [("a\nb", "line\nfeed"), ("c\r\nd", "cr\r\nlf")]:
        result = target.run_wine_program(["reg", "add", LINE_FEED_KEY + "\\" + name, "/v", value, "/d", value,
                                          "/f", "/reg:64"])
        if result.returncode != 0:
            raise RuntimeError(f"reg add {name!r}: {result.returncode} {result.stdout!r} {result.stderr!r}")


CASES += [
    wine_case("x of key names with line feeds is Wine's reg export", [LINE_FEED_KEY, "/s", "/x", "/n", "x.reg"],
              setup_once=[add_line_feed_keys], files={"x.reg": exported_by_wine(LINE_FEED_KEY)}),
]

# The patch ("/c" with "/x"): the baseline imported, then the patch, lists as the current. The
# pair's Twins (two names one to Wine) stay out; Wine sorts subkeys, the pair keeps stored order,
# and an import carries no class and no change of a name's case: blocks are compared without
# times and classes, by their headers in lower case, in that order.
PATCH_KEY = "HKCU\\Software\\KestrunPatch"
PATCH_PARTS = ["\\Software", "\\Types"]


def import_patch(ctx):
    target = ctx["target"]
    for name in ("compare_base.hiv", "compare_current.hiv"):
        shutil.copyfile(os.path.join(ctx["fixtures"], name), os.path.join(ctx["tmp"], name))
    target.run_wine_program(["reg", "delete", PATCH_KEY, "/f", "/reg:64"])  # absent on a fresh prefix
    for i, part in enumerate(PATCH_PARTS):
        run_kestrun(target, ctx, ["/h", "compare_base.hiv", "/m", PATCH_KEY, part, "/s", "/x", "/n", f"base{i}.reg"])
        run_kestrun(target, ctx, ["/h", "compare_current.hiv", "/c", "compare_base.hiv", "/m", PATCH_KEY, part, "/s",
                                  "/x", "/n", f"patch{i}.reg"])
        for name in (f"base{i}.reg", f"patch{i}.reg"):
            result = target.run_wine_program(["reg", "import", windows_path(os.path.join(ctx["tmp"], name)), "/reg:64"])
            if result.returncode != 0:
                raise RuntimeError(f"reg import {name}: {result.returncode} {result.stdout!r} {result.stderr!r}")


def blocks_in_name_order(data):
    if not data.startswith(b"\xff\xfe"):
        return data
    text = data[2:].decode("utf-16-le", errors="surrogatepass")
    text = re.sub(r"<(Modified|Class)> [^\r]*\r\n", "", text)
    text = re.sub(r"^\[[^\r]*\]\r$", lambda m: m.group(0).lower(), text, flags=re.M)
    blocks = sorted(text.rstrip("\r\n").split("\r\n\r\n"), key=lambda block: block.split("\r\n")[0])
    return b"\xff\xfe" + "\r\n\r\n".join(blocks).encode("utf-16-le", errors="surrogatepass")


def current_listing(part):
    def expected(target, ctx):
        shutil.copyfile(os.path.join(ctx["fixtures"], "compare_current.hiv"), os.path.join(ctx["tmp"], "compare_current.hiv"))
        run_kestrun(target, ctx, ["/h", "compare_current.hiv", "/m", PATCH_KEY, part, "/s", "/o", "/n", "current.txt"])
        return blocks_in_name_order(open(os.path.join(ctx["tmp"], "current.txt"), "rb").read())
    return expected


CASES += [
    wine_case(f"c x: the baseline and the patch imported list as the current {part}",
              [PATCH_KEY + part, "/s", "/o", "/n", "live.txt"], setup_once=[import_patch],
              normalize=blocks_in_name_order, files={"live.txt": current_listing(part)})
    for part in PATCH_PARTS
]
