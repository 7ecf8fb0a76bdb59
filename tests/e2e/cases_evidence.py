"""Evidence folders: "/h FOLDER /i" over triage trees made here from the fixture hives of a made-up
machine (tests/fixtures/evidence, written by the test hive builder): a standard layout with logs
and RegBack, a flat folder of renamed hives, copies, two installations, URL-encoded components, a
non-ASCII profile folder whose ProfileList entry differs in case. The JSON form is checked against
the files themselves (size and SHA-256 computed here)."""
import hashlib
import json
import os
import re
import shutil
import subprocess

from goldens import as_output_file

ALICE = "S-1-5-21-1111-2222-3333-1001"
ELODIE = "S-1-5-21-1111-2222-3333-1002"
CAROL = "S-1-5-21-4444-5555-6666-1003"
HKLM = "HKEY_LOCAL_MACHINE\\"
HKU = "HKEY_USERS\\"
CONFIG = "C/Windows/System32/config/"

# A standard layout: (path below the tree, fixture, mount as the text form shows it, role, sid).
STANDARD = [
    ("C/EFI/Microsoft/Boot/BCD", "bcd", HKLM + "BCD00000000", "BCD", None),
    ("C/Users/Alice/AppData/Local/Microsoft/Windows/UsrClass.dat", "usrclass_alice", HKU + ALICE + "_Classes",
     "USRCLASS", ALICE),
    ("C/Users/Alice/NTUSER.DAT", "ntuser_alice", HKU + ALICE, "NTUSER", ALICE),
    ("C/Users/Default/NTUSER.DAT", "ntuser_template", "-", "NTUSER", None),
    ("C/Users/élodie/NTUSER.DAT", "ntuser_elodie", HKU + ELODIE, "NTUSER", ELODIE),
    ("C/Windows/AppCompat/Programs/Amcache.hve", "amcache", "-", "AMCACHE", None),
    ("C/Windows/ServiceProfiles/LocalService/NTUSER.DAT", "ntuser_localservice", HKU + "S-1-5-19", "NTUSER",
     "S-1-5-19"),
    (CONFIG + "BBI", "bbi", HKLM + "BBI", "BBI", None),
    (CONFIG + "BCD-Template", "bcd_template", "-", "BCD", None),
    (CONFIG + "COMPONENTS", "components", HKLM + "COMPONENTS", "COMPONENTS", None),
    (CONFIG + "DEFAULT", "default", HKU + ".DEFAULT", "DEFAULT", None),
    (CONFIG + "DRIVERS", "drivers", HKLM + "DRIVERS", "DRIVERS", None),
    (CONFIG + "ELAM", "elam", HKLM + "ELAM", "ELAM", None),
    (CONFIG + "RegBack/SOFTWARE", "software", "(" + HKLM + "SOFTWARE)", "SOFTWARE", None),
    (CONFIG + "RegBack/SYSTEM", "system_other", "(" + HKLM + "SYSTEM)", "SYSTEM", None),
    (CONFIG + "SAM", "sam", HKLM + "SAM", "SAM", None),
    (CONFIG + "SECURITY", "security", HKLM + "SECURITY", "SECURITY", None),
    (CONFIG + "SOFTWARE", "software", HKLM + "SOFTWARE", "SOFTWARE", None),
    (CONFIG + "SYSTEM", "system", HKLM + "SYSTEM", "SYSTEM", None),
    (CONFIG + "systemprofile/NTUSER.DAT", "ntuser_system", HKU + "S-1-5-18", "NTUSER", "S-1-5-18"),
]
# Files beside the hives that are none: logs (a hive's base block marked as a log's) and others.
STANDARD_LOGS = {CONFIG + "SYSTEM": ["SYSTEM.LOG1", "SYSTEM.LOG2"], "C/Users/Alice/NTUSER.DAT": ["ntuser.dat.LOG1"]}
STANDARD_OTHERS = ["C/Windows/notes.txt", "C/Windows/System32/config/empty"]

# A flat folder of hives exported under other names.
FLAT = [
    ("a.dat", "system", HKLM + "SYSTEM", "SYSTEM", None),
    ("b", "software", HKLM + "SOFTWARE", "SOFTWARE", None),
    ("c", "ntuser_alice", HKU + ALICE, "NTUSER", ALICE),
    ("d", "usrclass_alice", HKU + ALICE + "_Classes", "USRCLASS", ALICE),
    ("e", "ntuser_elodie", HKU + ELODIE, "NTUSER", ELODIE),
    ("f", "default", HKU + ".DEFAULT", "DEFAULT", None),
    ("g", "ntuser_template", "-", "NTUSER", None),
    ("h", "bcd_template", "-", "BCD", None),
    ("i", "bcd", HKLM + "BCD00000000", "BCD", None),
    ("j", "ntuser_carol", HKU + CAROL, "NTUSER", CAROL),
    ("k", "amcache", "-", "AMCACHE", None),
]
# Copies: byte-identical ones count as one; two contents at one name are both left unmounted.
COPIES = [
    ("one/SOFTWARE", "software", HKLM + "SOFTWARE", "SOFTWARE", None),
    ("sys1", "system", "(" + HKLM + "SYSTEM)", "SYSTEM", None),
    ("sys2", "system_other", "(" + HKLM + "SYSTEM)", "SYSTEM", None),
    ("two/SOFTWARE", "software", "(" + HKLM + "SOFTWARE)", "SOFTWARE", None),
]
# Velociraptor's names: the volume "\\.\C:" and the profile folder "élodie" URL-encoded.
ENCODED_TOP = "uploads/ntfs/%5C%5C.%5CC%3A/"
ENCODED = [
    (ENCODED_TOP + "Users/%C3%A9lodie/NTUSER.DAT", "ntuser_elodie", HKU + ELODIE, "NTUSER", ELODIE),
    (ENCODED_TOP + "Windows/System32/config/SOFTWARE", "software", HKLM + "SOFTWARE", "SOFTWARE", None),
    (ENCODED_TOP + "Windows/System32/config/SYSTEM", "system", HKLM + "SYSTEM", "SYSTEM", None),
]
TWO_MACHINES = [
    ("PC1/Windows/System32/config/SYSTEM", "system"),
    ("PC2/Windows/System32/config/SYSTEM", "system_other"),
]


def fixture(ctx, name):
    return os.path.join(ctx["fixtures"], "evidence", name + ".hiv")


def place(ctx, top, rows):
    for row in rows:
        path = os.path.join(ctx["tmp"], top, row[0])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(fixture(ctx, row[1]), path)
        os.chmod(path, 0o644)


def as_log(ctx, path):
    """A copy of a hive whose base block says it is a log (file type 6): not a hive itself."""
    data = bytearray(open(fixture(ctx, "system"), "rb").read(4096))
    data[28] = 6
    with open(path, "wb") as f:
        f.write(data)


def make_standard(ctx):
    place(ctx, "triage", STANDARD)
    for hive, logs in STANDARD_LOGS.items():
        for log in logs:
            as_log(ctx, os.path.join(ctx["tmp"], "triage", os.path.dirname(hive), log))
    for other in STANDARD_OTHERS:
        with open(os.path.join(ctx["tmp"], "triage", other), "wb") as f:
            f.write(b"regf" if other.endswith("empty") else b"not a hive\n" * 1000)


def make(top, rows):
    def setup(ctx):
        place(ctx, top, rows)
    return setup


def make_empty(ctx):
    os.makedirs(os.path.join(ctx["tmp"], "nothing", "sub"))
    with open(os.path.join(ctx["tmp"], "nothing", "sub", "a.txt"), "wb") as f:
        f.write(b"no hive here\n")
    as_log(ctx, os.path.join(ctx["tmp"], "nothing", "SYSTEM.LOG1"))


def make_linked(ctx):
    """A hive and a folder reached only through links: the search must not follow them."""
    place(ctx, "outside", [("SYSTEM", "system")])
    place(ctx, "linked", [("SOFTWARE", "software")])
    os.symlink(os.path.join(ctx["tmp"], "outside", "SYSTEM"), os.path.join(ctx["tmp"], "linked", "SYSTEM"))
    os.symlink(os.path.join(ctx["tmp"], "outside"), os.path.join(ctx["tmp"], "linked", "more"))
    os.symlink(os.path.join(ctx["tmp"], "linked"), os.path.join(ctx["tmp"], "linked", "loop"))


def shown(target, top, path):
    return (top + "/" + path).replace("/", "\\" if target.wine else "/")


def ordered(rows):
    return sorted(rows, key=lambda row: row[0].split("/"))


def text_form(top, rows):
    def expected(target, ctx):
        lines = "".join(f"{row[2]}\t{row[3]}\t{shown(target, top, row[0])}\n" for row in ordered(rows))
        return lines.encode(target.encoding("en"), errors="replace").replace(b"\n", target.line_end())
    return expected


def json_form(top, rows, logs=None):
    """Each object built from the table and from the files: their size, SHA-256 and copies."""
    def expected(target, ctx):
        logs_of = logs or {}
        digests = {}
        for row in rows:
            data = open(os.path.join(ctx["tmp"], top, row[0]), "rb").read()
            digests[row[0]] = (len(data), hashlib.sha256(data).hexdigest())
        out = ""
        for row in ordered(rows):
            path, _, text_mount, role, sid = row
            size, digest = digests[path]
            mount = None if text_mount == "-" else text_mount.strip("()")
            folder = os.path.dirname(path)
            record = {
                "path": shown(target, top, path), "role": role, "mount": mount,
                "mounted": mount is not None and not text_mount.startswith("("), "sid": sid,
                "current_control_set": {"system": 1, "system_other": 2}.get(row[1]),
                "size": size, "sha256": digest, "dirty": False,
                "logs": [shown(target, top, folder + "/" + log) for log in logs_of.get(path, [])],
                "duplicates": [shown(target, top, other[0]) for other in ordered(rows)
                               if other[0] != path and digests[other[0]] == digests[path]],
                "snapshot": False,
            }
            out += json.dumps(record, ensure_ascii=False, separators=(",", ":")) + "\n"
        return out.encode("utf-8")
    return expected


def utf16_file(top, rows):
    def expected(target, ctx):
        return as_output_file("".join(f"{row[2]}\t{row[3]}\t{shown(target, top, row[0])}\n" for row in ordered(rows)))
    return expected


TWO_EN = "PCs - More than one Windows installation was found; give the folder of one of them.\n"
TWO_JA = "PCs - 複数の Windows インストールが見つかりました。そのうち一つのフォルダーを指定してください。\n"
CONFLICT = " - Parameter is not able to use together.\n"


def case(name, args, **more):
    return dict(name="evidence: " + name, args=args, **more)


CASES = [
    case("standard layout", ["/h", "triage", "/i"], setup=[make_standard], stdout=text_form("triage", STANDARD)),
    case("standard layout, typed with a trailing separator", ["/h", "triage/", "/i"], setup=[make_standard],
         only="posix", stdout=text_form("triage", STANDARD)),
    case("standard layout in JSON", ["/h", "triage", "/i", "/j"], setup=[make_standard],
         stdout=json_form("triage", STANDARD, STANDARD_LOGS)),
    case("standard layout to a file", ["/h", "triage", "/I", "/n", "inventory.txt"], setup=[make_standard],
         files={"inventory.txt": utf16_file("triage", STANDARD)}),
    case("flat folder of renamed hives", ["/h", "flat", "/i"], setup=[make("flat", FLAT)],
         stdout=text_form("flat", FLAT)),
    case("flat folder in JSON", ["/h", "flat", "/i", "/j"], setup=[make("flat", FLAT)], stdout=json_form("flat", FLAT)),
    case("copies", ["/h", "copies", "/i", "/j"], setup=[make("copies", COPIES)], stdout=json_form("copies", COPIES)),
    case("URL-encoded components", ["/h", "velo", "/i"], setup=[make("velo", ENCODED)],
         stdout=text_form("velo", ENCODED)),
    case("one hive file", ["/h", "flat/c", "/i"], setup=[make("flat", FLAT)],
         stdout=lambda target, ctx: f"{HKU}Alice\tNTUSER\tflat/c\n".encode().replace(b"\n", target.line_end())),
    case("links are not followed", ["/h", "linked", "/i"], setup=[make_linked], only="posix",
         stdout=f"{HKLM}SOFTWARE\tSOFTWARE\tlinked/SOFTWARE\n"),
    case("two installations", ["/h", "PCs", "/i"], setup=[make("PCs", TWO_MACHINES)], stderr=TWO_EN),
    case("two installations, in Japanese", ["/h", "PCs", "/i", "/j"], lang="ja", setup=[make("PCs", TWO_MACHINES)],
         stderr=TWO_JA),
    case("no hive", ["/h", "nothing", "/i"], setup=[make_empty], stderr="nothing - No hive was found.\n"),
    case("no hive, in Japanese", ["/h", "nothing", "/i"], lang="ja", setup=[make_empty],
         stderr="nothing - ハイブが見つかりませんでした。\n"),
    case("a listing option with /i", ["/h", "flat", "/i", "/s"], setup=[make("flat", FLAT)], stderr="/i /s" + CONFLICT),
    case("/x with /i", ["/x", "/h", "flat", "/i", "/j"], setup=[make("flat", FLAT)], stderr="/i /x" + CONFLICT),
    case("/i without /h", ["/i"], stderr="/i - Parameter is invalid.\n"),
    case("/i takes no key name", ["/h", "flat", "/i", "HKLM", "out.txt"], setup=[make("flat", FLAT)],
         stderr="out.txt - Parameter is invalid.\n"),
]


# Below a mount every form writes what "/h FILE KEY /m MOUNT" writes for its hive, byte for byte:
# the reference is that run of this same build, on the file the folder mounts there.
_references = {}


def reference_run(target, ctx, args):
    key = (ctx["tmp"], tuple(args))
    if key not in _references:
        result = subprocess.run(target.command(args), stdin=subprocess.DEVNULL, capture_output=True,
                                env=target.env("en"), cwd=ctx["tmp"], timeout=target.timeout)
        _references[key] = (result.stdout, result.stderr)
    return _references[key]


def as_file(target, top, path):
    return shown(target, top, path)


def below_mount(top, mount, path, rest, extra, stream="stdout"):
    """The output of "/h FILE REST /m MOUNT EXTRA" for the hive at `path` in the tree."""
    def expected(target, ctx):
        out, err = reference_run(target, ctx, ["/h", as_file(target, top, path), rest or "\\", "/m", mount, *extra])
        return out if stream == "stdout" else err
    return expected


def joined_mounts(top, rows, root, extra):
    """A virtual key: each mount below `root` from its root, in order, as one listing: the text
    form's blocks go on with an empty line between them, a registry file has its first lines once."""
    def expected(target, ctx):
        mounts = sorted([row for row in rows if row[2].startswith(root) and not row[2].startswith("(")],
                        key=lambda row: (not row[2].startswith(HKLM), row[2].upper()))
        parts = [reference_run(target, ctx, ["/h", as_file(target, top, row[0]), "\\", "/m", row[2], *extra])[0]
                 for row in mounts]
        if "/x" in extra:
            header = parts[0][:parts[0].index(target.line_end() * 2) + 2 * len(target.line_end())]
            return header + b"".join(part[len(header):] for part in parts)
        if "/j" in extra or "/b" in extra or "/bs" in extra:
            return b"".join(parts)
        return target.line_end().join(part for part in parts if part)
    return expected


SYSTEM_FILE = CONFIG + "SYSTEM"
SOFTWARE_FILE = CONFIG + "SOFTWARE"
ALICE_FILE = "C/Users/Alice/NTUSER.DAT"
# (key name, file below the tree, mount, path inside the hive, options)
BELOW = [
    ("HKLM\\SYSTEM", SYSTEM_FILE, HKLM + "SYSTEM", "", []),
    ("HKLM\\SYSTEM", SYSTEM_FILE, HKLM + "SYSTEM", "", ["/s"]),
    ("hklm\\system\\controlset001\\control", SYSTEM_FILE, HKLM + "SYSTEM", "ControlSet001\\Control", ["/s", "/l"]),
    ("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft", SOFTWARE_FILE, HKLM + "SOFTWARE", "Microsoft", ["/s", "/j"]),
    ("HKLM\\SOFTWARE", SOFTWARE_FILE, HKLM + "SOFTWARE", "", ["/s", "/x"]),
    ("HKLM\\SOFTWARE", SOFTWARE_FILE, HKLM + "SOFTWARE", "", ["/b", "/s"]),
    ("HKLM\\SOFTWARE\\Microsoft", SOFTWARE_FILE, HKLM + "SOFTWARE", "Microsoft", ["/bs"]),
    ("HKLM\\SOFTWARE", SOFTWARE_FILE, HKLM + "SOFTWARE", "", ["/s", "/fk", "Run"]),
    ("HKLM\\SOFTWARE", SOFTWARE_FILE, HKLM + "SOFTWARE", "", ["/s", "/u", "/o", "/ts"]),
    ("HKU\\" + ALICE + "\\Software", ALICE_FILE, HKU + ALICE, "Software", ["/s", "/j", "/fd", "alice"]),
    ("HKEY_USERS\\.DEFAULT", CONFIG + "DEFAULT", HKU + ".DEFAULT", "", ["/s"]),
    ("HKU\\" + ELODIE, "C/Users/élodie/NTUSER.DAT", HKU + ELODIE, "", ["/s", "/x"]),
]


def control_set(target, ctx):
    """CurrentControlSet: the control set Select\\Current names, shown under that name."""
    out, _ = reference_run(target, ctx, ["/h", as_file(target, "triage", SYSTEM_FILE), "ControlSet001", "/s", "/m",
                                         HKLM + "SYSTEM"])
    return out.replace(b"SYSTEM\\ControlSet001", b"SYSTEM\\CurrentControlSet")


def dirty_setup(ctx):
    """The shared real dirty user hive as a profile of the layout, with its logs beside it."""
    make_standard(ctx)
    folder = os.path.join(ctx["tmp"], "triage", "C", "Users", "Dana")
    os.makedirs(folder)
    source = os.path.join(ctx["hives"], "dirty")
    for name, as_name in (("transactions_NTUSER.DAT", "NTUSER.DAT"), ("transactions_ntuser.dat.log1", "ntuser.dat.LOG1"),
                          ("transactions_ntuser.dat.log2", "ntuser.dat.LOG2")):
        shutil.copyfile(os.path.join(source, name), os.path.join(folder, as_name))


DANA = "C/Users/Dana/NTUSER.DAT"

CASES += [
    case(f"below {mount} {' '.join(extra)}".rstrip(), ["/h", "triage", key, *extra], setup=[make_standard],
         stdout=below_mount("triage", mount, path, rest, extra))
    for key, path, mount, rest, extra in BELOW
] + [
    case("CurrentControlSet", ["/h", "triage", "HKLM\\SYSTEM\\CurrentControlSet", "/s"], setup=[make_standard],
         stdout=control_set),
    case("CurrentControlSet below it, in any case", ["/h", "triage", "hklm\\system\\currentcontrolset\\services\\tcpip"],
         setup=[make_standard],
         stdout=lambda target, ctx: below_mount("triage", HKLM + "SYSTEM", SYSTEM_FILE, "ControlSet001\\Services\\Tcpip",
                                                [])(target, ctx).replace(b"ControlSet001", b"CurrentControlSet")),
    case("HKLM lists its mounts", ["/h", "triage", "HKLM", "/s"], setup=[make_standard],
         stdout=joined_mounts("triage", STANDARD, HKLM, ["/s"])),
    case("HKU lists its mounts in JSON", ["/h", "triage", "hku", "/s", "/j"], setup=[make_standard],
         stdout=joined_mounts("triage", STANDARD, HKU, ["/s", "/j"])),
    case("the top lists every mount", ["/h", "triage", "\\", "/s", "/x"], setup=[make_standard],
         stdout=joined_mounts("triage", STANDARD, "", ["/s", "/x"])),
    case("the top, names only", ["/h", "triage", "\\", "/bs"], setup=[make_standard],
         stdout=joined_mounts("triage", STANDARD, "", ["/bs"])),
    case("a dirty profile hive with its logs", ["/h", "triage", "HKU\\Dana", "/s"], setup=[dirty_setup], shared=True,
         stdout=below_mount("triage", HKU + "Dana", DANA, "", ["/s"]),
         stderr=below_mount("triage", HKU + "Dana", DANA, "", ["/s"], stream="stderr")),
    case("no current user offline", ["/h", "triage", "HKCU\\Software"], setup=[make_standard],
         stderr="HKCU\\Software - Invalid root key.\n"),
    case("nor a merged HKCR, in Japanese", ["/h", "triage", "HKCR"], lang="ja", setup=[make_standard],
         stderr="HKCR - ルートキーが正しくありません。\n"),
    case("a key above no mount", ["/h", "triage", "HKLM\\HARDWARE"], setup=[make_standard],
         stderr="HKLM\\HARDWARE - Key was not found.\n"),
    case("/m with a folder", ["/h", "triage", "HKLM\\SYSTEM", "/m", "HKLM\\X"], setup=[make_standard],
         stderr="/m - Parameter is invalid.\n"),
    case("a hive file against a folder", ["/h", "flat/a.dat", "\\", "/c", "flat"], setup=[make("flat", FLAT)],
         stderr="/c /h - Parameter is not able to use together.\n"),
    case("a folder with no hive, listed", ["/h", "nothing", "HKLM"], setup=[make_empty],
         stderr="nothing - No hive was found.\n"),
]


# "/c" between two folders: mount by mount, each as "/h FILE KEY /c BASE /m MOUNT" compares them.
NEW = [
    (SYSTEM_FILE, "system", HKLM + "SYSTEM", "SYSTEM", None),
    (SOFTWARE_FILE, "software", HKLM + "SOFTWARE", "SOFTWARE", None),
    (ALICE_FILE, "ntuser_alice", HKU + ALICE, "NTUSER", ALICE),
]
OLD = [
    (SYSTEM_FILE, "system_other", HKLM + "SYSTEM", "SYSTEM", None),
    (SOFTWARE_FILE, "software_other", HKLM + "SOFTWARE", "SOFTWARE", None),
    ("C/Users/élodie/NTUSER.DAT", "ntuser_elodie", HKU + "élodie", "NTUSER", None),
]


def make_pair(ctx):
    place(ctx, "new", NEW)
    place(ctx, "old", OLD)


def compared(path, mount, rest, extra):
    def expected(target, ctx):
        return reference_run(target, ctx, ["/h", as_file(target, "new", path), rest or "\\", "/c",
                                           as_file(target, "old", path), "/m", mount, *extra])[0]
    return expected


def one_side(top, path, mount, mark):
    """A mount on one side only: its whole listing, each line marked as added or removed."""
    def expected(target, ctx):
        out = reference_run(target, ctx, ["/h", as_file(target, top, path), "\\", "/s", "/m", mount])[0]
        end = target.line_end()
        return end.join(mark.encode() + line if line else line for line in out.split(end))
    return expected


CCS_CHANGES = """ [HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName]
-(REG_SZ) ComputerName = OTHER-PC
+(REG_SZ) ComputerName = TRIAGE-PC

 [HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip]
-(REG_DWORD) Start = 1 (0x00000001)
+(REG_DWORD) Start = 0 (0x00000000)
"""

CASES += [
    case("two folders compared below a mount", ["/h", "new", "HKLM\\SYSTEM", "/s", "/c", "old"], setup=[make_pair],
         stdout=compared(SYSTEM_FILE, HKLM + "SYSTEM", "", ["/s"])),
    case("two folders compared in JSON", ["/h", "new", "HKLM\\SOFTWARE\\Microsoft", "/s", "/j", "/c", "old"],
         setup=[make_pair], stdout=compared(SOFTWARE_FILE, HKLM + "SOFTWARE", "Microsoft", ["/s", "/j"])),
    case("two folders compared as a patch", ["/h", "new", "HKLM\\SOFTWARE", "/s", "/x", "/c", "old"],
         setup=[make_pair], stdout=compared(SOFTWARE_FILE, HKLM + "SOFTWARE", "", ["/s", "/x"])),
    case("two folders: each side's CurrentControlSet", ["/h", "new", "HKLM\\SYSTEM\\CurrentControlSet", "/s", "/c", "old"],
         setup=[make_pair], stdout=CCS_CHANGES),
    case("two folders: a mount on the new side only is added", ["/h", "new", "HKU\\" + ALICE, "/s", "/c", "old"],
         setup=[make_pair], stdout=one_side("new", ALICE_FILE, HKU + ALICE, "+")),
    case("two folders: a mount on the old side only is removed", ["/h", "new", "HKU\\élodie", "/s", "/c", "old"],
         setup=[make_pair], stdout=one_side("old", "C/Users/élodie/NTUSER.DAT", HKU + "élodie", "-")),
    case("two folders: a key in neither", ["/h", "new", "HKU\\S-1-5-18", "/c", "old"], setup=[make_pair],
         stderr="HKU\\S-1-5-18 - Key was not found.\n"),
    case("two folders: the baseline without a hive", ["/h", "new", "HKLM", "/c", "nothing"],
         setup=[make_pair, make_empty], stderr="nothing - No hive was found.\n"),
]


# "/c FOLDER" without "/h": the live registry against the folder's mounts. Under Wine the live side
# is the prefix's registry, given the SOFTWARE fixture's "Kestrun Evidence" with Count changed.
LIVE_EVIDENCE = "HKLM\\Software\\Kestrun Evidence"
MACHINE = [(SYSTEM_FILE, "system", HKLM + "SYSTEM", "SYSTEM", None),
           (SOFTWARE_FILE, "software", HKLM + "SOFTWARE", "SOFTWARE", None)]


def live_evidence(ctx):
    place(ctx, "machine", MACHINE)
    run = ctx["target"].run_wine_program
    run(["reg", "delete", LIVE_EVIDENCE, "/f"])  # absent on a fresh prefix
    run(["reg", "add", LIVE_EVIDENCE, "/v", "Keep", "/d", "same", "/f"])
    run(["reg", "add", LIVE_EVIDENCE, "/v", "Count", "/t", "REG_DWORD", "/d", "2", "/f"])
    run(["reg", "add", LIVE_EVIDENCE + "\\Sub", "/v", "X", "/d", "x", "/f"])


LIVE_TIME = r"\+<Modified> \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\n"
LIVE_KEY_SHOWN = r" \[HKEY_LOCAL_MACHINE\\(?i:SOFTWARE)\\Kestrun Evidence"
LIVE_AGAINST_FOLDER = re.compile(
    LIVE_KEY_SHOWN + r"\]\n-<Modified> 2024/02/29 23:00:00\n" + LIVE_TIME +
    r"-\(REG_DWORD\) Count = 1 \(0x00000001\)\n\+\(REG_DWORD\) Count = 2 \(0x00000002\)\n\n" +
    LIVE_KEY_SHOWN + r"\\Sub\]\n-<Modified> 2024/02/29 23:00:00\n" + LIVE_TIME)

CASES += [
    case("the live registry against a folder", ["/c", "machine", "HKLM\\SOFTWARE\\Kestrun Evidence", "/s"],
         only="win32", setup=[live_evidence], stdout=LIVE_AGAINST_FOLDER),
    case("no live registry against a folder", ["/c", "machine", "HKLM\\SOFTWARE\\Kestrun Evidence", "/s"],
         only="posix", setup=[make("machine", MACHINE)],
         stderr="HKLM\\SOFTWARE\\Kestrun Evidence - Key was not found.\n"),
    case("no live registry against a folder's mounts", ["/c", "machine", "HKLM"], only="posix",
         setup=[make("machine", MACHINE)], stderr="HKLM - Key was not found.\n"),
]


def make_locked(ctx):
    """A hive and a folder that may not be read; root reads them anyway (the case is skipped)."""
    place(ctx, "locked", [("SYSTEM", "system"), ("keep/SOFTWARE", "software"), ("shut/SAM", "sam")])
    os.chmod(os.path.join(ctx["tmp"], "locked", "SYSTEM"), 0)
    os.chmod(os.path.join(ctx["tmp"], "locked", "shut"), 0)


def as_root(target):
    return "root reads every file" if hasattr(os, "geteuid") and os.geteuid() == 0 else None


CASES += [
    case("files that cannot be opened are named and skipped", ["/h", "locked", "/i"], only="posix",
         skip=as_root, setup=[make_locked],
         stdout=f"{HKLM}SOFTWARE\tSOFTWARE\tlocked/keep/SOFTWARE\n",
         stderr="locked/SYSTEM - File was not able to open.\nlocked/shut - File was not able to open.\n"),
]

CASES += [
    case("two folders in JSON: a mount on one side names no file for the other",
         ["/h", "new", "HKU", "/s", "/j", "/c", "old"], setup=[make_pair],
         stdout=re.compile(r'(?s)(?!.*"baseline":"").*"change":"added","modified":"[^"]*","hive":"[^"]*NTUSER.DAT",'
                           r'"values".*"change":"removed","modified":"[^"]*","baseline":"[^"]*NTUSER.DAT".*')),
]
