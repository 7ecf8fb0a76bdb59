"""The output file: overwriting, the silent end without a console to ask on, open and write
failures with the full path, and output-file arguments that fail their checks."""
import os

HIVE = "{fixtures}/empty.hiv"
LISTING = ("[HKEY_HIVE]\r\n<Modified> 2017/03/04 16:37:31\r\n").encode("utf-16-le")
DEV_FULL = "../" * 16 + "dev/full"
OLD = b"old bytes that are longer than the listing, so truncation shows" * 4


def old_file(ctx):
    with open(os.path.join(ctx["tmp"], "out.txt"), "wb") as f:
        f.write(OLD)


def folder(ctx):
    os.mkdir(os.path.join(ctx["tmp"], "sub"))


def case(name, args, lang="en", **expected):
    return dict(name=name, args=["/h", HIVE, "\\"] + args, lang=lang, **expected)


CASES = [
    case("new file is created", ["out.txt"], files={"out.txt": b"\xff\xfe" + LISTING}),
    case("existing file with /n (given twice) is overwritten", ["/n", "/n", "out.txt"], setup=[old_file],
         files={"out.txt": b"\xff\xfe" + LISTING}),
    # No console on standard error to ask on: the answer is No, silently.
    case("existing file, standard error redirected: kept", ["out.txt"], setup=[old_file],
         files={"out.txt": OLD}),
    case("folder as the file is asked about like a file", ["sub"], setup=[folder]),
    case("folder as the file fails to open, shown as full path", ["/n", "sub"], setup=[folder],
         stderr="{tmp}/sub - File was not able to open.\n", only="posix"),
    case("relative path with dot segments shown as full path", ["/n", "./sub/../sub/"], setup=[folder],
         stderr="{tmp}/sub/ - File was not able to open.\n", only="posix"),
    case("open failure ja", ["/n", "sub"], lang="ja", setup=[folder],
         stderr="{tmp}/sub - ファイルを開けませんでした。\n", only="posix"),
    case("path too long", ["a" * 300], stderr="a" * 300 + " - File name is invalid.\n"),
    # An argument that begins with "/" is an option, so the device is reached from the temporary
    # folder by enough ".." to stop at the root.
    case("write failure is reported after the full path", ["/n", DEV_FULL],
         stderr="/dev/full - File was not able to write.\n", only="posix"),
    case("write failure ja", ["/n", DEV_FULL], lang="ja",
         stderr="/dev/full - ファイルに書き込めませんでした。\n", only="posix"),
]


def hive_copy(ctx):
    import shutil
    shutil.copyfile(os.path.join(ctx["fixtures"], "empty.hiv"), os.path.join(ctx["tmp"], "same.hiv"))


# The hive named as its own output file: the listing's second opening of the hive finds the
# emptied file and reports it, instead of reading a file cut short under its feet.
CASES.append(dict(name="hive as its own output file", args=["/h", "same.hiv", "\\", "/s", "/n", "same.hiv"],
                  setup=[hive_copy], stderr="same.hiv - File was not able to open.\n",
                  files={"same.hiv": b"\xff\xfe"}))
