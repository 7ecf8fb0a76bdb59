"""A dirty hive and its transaction logs: the shared real Windows hive lists as the independently
recovered copy does, with one notice per applied log on standard error; "/r" lists it as stored.
The hive and its logs must be byte-identical after every case."""
import hashlib
import os
import shutil
import subprocess

DIRTY = "{hives}/dirty/transactions_NTUSER.DAT"
FILES = ["transactions_NTUSER.DAT", "transactions_ntuser.dat.log1", "transactions_ntuser.dat.log2",
         "transactions_NTUSER.recovered"]
APPLIED_EN = "{hives}/dirty/transactions_ntuser.dat.log1 - Transaction log was applied.\n"
APPLIED_JA = "{hives}/dirty/transactions_ntuser.dat.log1 - トランザクションログを適用しました。\n"
_digests = {}


def digests(ctx):
    folder = os.path.join(ctx["hives"], "dirty")
    return {name: hashlib.sha256(open(os.path.join(folder, name), "rb").read()).hexdigest() for name in FILES}


def remember(ctx):
    _digests.update(digests(ctx))


def lone_primary(ctx):
    """The primary alone in a folder of its own: no logs to find."""
    shutil.copyfile(os.path.join(ctx["hives"], "dirty", FILES[0]), os.path.join(ctx["tmp"], "lone.dat"))


def listing(hive, *extra, output=None):
    """What this build lists for `hive` (a path with placeholders), to stdout or to a file: the
    recovered copy is the reference for the dirty hive with its logs."""
    def expected(target, ctx):
        path = hive.replace("{hives}", ctx["hives"]).replace("{tmp}", ctx["tmp"])
        args = ["/h", path, "\\", "/s", *extra] + (["/n", "ref.txt"] if output else [])
        result = subprocess.run(target.command(args), stdin=subprocess.DEVNULL, capture_output=True,
                                env=target.env("en"), cwd=ctx["tmp"], timeout=300)
        if output:
            with open(os.path.join(ctx["tmp"], "ref.txt"), "rb") as f:
                return f.read()
        return result.stdout
    return expected


def unchanged(target, ctx):
    if not _digests:  # the first case was left out (-k)
        return b""
    return b"" if digests(ctx) == _digests else b"hive or logs changed\n"


RECOVERED = "{hives}/dirty/transactions_NTUSER.recovered"
LONE = "{tmp}/lone.dat"

CASES = [
    dict(name="dirty hive with its logs to stdout", args=["/h", DIRTY, "\\", "/s"], setup_once=[remember],
         stdout=listing(RECOVERED), stderr=APPLIED_EN),
    dict(name="dirty hive with its logs to file", args=["/h", DIRTY, "\\", "/s", "/n", "out.txt"],
         files={"out.txt": listing(RECOVERED, output=True)}, stderr=APPLIED_EN),
    dict(name="dirty hive notice in Japanese", args=["/h", DIRTY, "\\", "/s", "/n", "out.txt"], lang="ja",
         stderr=APPLIED_JA),
    dict(name="/r lists the primary as stored, no notice", args=["/h", DIRTY, "\\", "/s", "/r"],
         setup=[lone_primary], stdout=listing(LONE), stderr=""),
    dict(name="/R twice, before /h", args=["/R", "/r", "/h", DIRTY, "\\", "/s"],
         setup=[lone_primary], stdout=listing(LONE), stderr=""),
    dict(name="dirty hive without logs: listed as stored, told once", args=["/h", "lone.dat", "\\", "/s"],
         setup=[lone_primary], stdout=listing(LONE, "/r"),
         stderr="lone.dat - Hive is dirty; no transaction log could be applied.\n"),
    dict(name="dirty hive without logs: Japanese notice", args=["/h", "lone.dat", "\\", "/s", "/n", "out.txt"],
         lang="ja", setup=[lone_primary],
         stderr="lone.dat - ハイブはダーティですが、適用できるトランザクションログがありませんでした。\n"),
    dict(name="hive and logs unchanged by every case", args=["/void"], stdout=unchanged),
]
for _case in CASES:
    _case["shared"] = True  # every case reads the shared dirty hive, some only in a setup step
