#!/usr/bin/env python3
"""Disk and volume images searched as evidence folders are (natively, or the Windows build with
--emulator): the triage layout of the evidence-folder cases (tests/e2e/cases_evidence.py) is made
as a folder, then copied into an NTFS volume made at
test time with mkntfs and a FUSE mount of ntfs-3g, alone and as a partition of a GPT disk beside a
Microsoft reserved partition, and beside an EFI system partition (FAT). The folder is the reference: "/i" (text and JSON), a mounted listing
in text and JSON Lines, and the two-installation error, run over the image, must print exactly what
they print over the folder once its path is replaced by the image's (IMAGE#/, IMAGE#pN/).

    image_trees.py --kestrun KESTRUN [--emulator CMD...] [--keep DIR]

Exit status 77 (skipped) with a message when a tool, /dev/fuse or the mount is missing."""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import cases_evidence  # noqa: E402

SKIP = 77
MiB = 1 << 20
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")
TOOLS = ["mkntfs", "ntfs-3g", "sgdisk"]
VOLUME = 24 * MiB
VOLUME_START = 4096 * 512  # the NTFS partition of the GPT disk, after a 1 MiB reserved one


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, **kw)


def make_volume(path, folder, work, record_of=None):
    """An NTFS volume holding a copy of `folder`'s tree at its root; returns the MFT record number
    of the folder `record_of` (ntfs-3g gives a file's record number as its inode number)."""
    with open(path, "wb") as f:
        f.truncate(VOLUME)
    run("mkntfs", "-F", "-q", "-Q", path)
    mnt = os.path.join(work, "mnt")
    os.makedirs(mnt, exist_ok=True)
    run("ntfs-3g", path, mnt)
    try:
        for name in os.listdir(folder):
            src = os.path.join(folder, name)
            (shutil.copytree if os.path.isdir(src) else shutil.copyfile)(src, os.path.join(mnt, name))
        return os.stat(os.path.join(mnt, record_of)).st_ino & 0xFFFFFFFFFFFF if record_of else None
    finally:
        subprocess.run(["umount", mnt], check=False)
        subprocess.run(["sync"], check=False)


def break_record(image, out, number):
    """A copy of the volume `image` whose MFT record `number` fails its fixup check."""
    img = bytearray(open(image, "rb").read())
    cluster = struct.unpack_from("<H", img, 0x0B)[0] * img[0x0D]
    at = struct.unpack_from("<Q", img, 0x30)[0] * cluster + number * 1024
    img[at + 510] ^= 0xFF
    img[at + 511] ^= 0xFF
    with open(out, "wb") as f:
        f.write(img)


def make_esp_disk(path, esp, volume):
    """A GPT disk: an EFI system partition (FAT) holding the boot store, a Microsoft reserved
    partition, and the NTFS volume."""
    with open(esp, "wb") as f:
        f.truncate(4 * MiB)
    run("mkfs.fat", "-F", "16", "-s", "1", esp)
    run("mmd", "-i", esp, "::/EFI", "::/EFI/Microsoft", "::/EFI/Microsoft/Boot")
    run("mcopy", "-i", esp, os.path.join(FIXTURES, "evidence", "bcd.hiv"), "::/EFI/Microsoft/Boot/BCD")
    with open(path, "wb") as f:
        f.truncate(VOLUME_START + 4 * MiB + VOLUME + 2 * MiB)
    ntfs = VOLUME_START + 4 * MiB
    run("sgdisk", "-n", "1:2048:+4M", "-t", "1:ef00", "-n", "2:0:+1M", "-t", "2:0c01",
        "-n", f"3:{ntfs // 512}:+{VOLUME // MiB}M", "-t", "3:0700", path)
    with open(path, "r+b") as disk:
        disk.seek(2048 * 512)
        disk.write(open(esp, "rb").read())
        disk.seek(ntfs)
        disk.write(open(volume, "rb").read())


def make_gpt(path, volumes):
    """A GPT disk: a Microsoft reserved partition (no file system), then one NTFS partition per volume."""
    with open(path, "wb") as f:
        f.truncate(VOLUME_START + len(volumes) * VOLUME + 2 * MiB)
    args = ["-n", "1:2048:+1M", "-t", "1:0c01"]
    for i in range(len(volumes)):
        start = VOLUME_START // 512 + i * (VOLUME // 512)
        args += ["-n", f"{i + 2}:{start}:+{VOLUME // MiB}M", "-t", f"{i + 2}:0700"]
    run("sgdisk", *args, path)
    with open(path, "r+b") as disk:
        for i, volume in enumerate(volumes):
            disk.seek(VOLUME_START + i * VOLUME)
            disk.write(open(volume, "rb").read())


class Checker:
    def __init__(self, kestrun, emulator, cwd):
        self.kestrun, self.emulator, self.cwd = kestrun, emulator, cwd
        self.passed, self.failures = 0, []

    def output(self, args):
        p = subprocess.run(self.emulator + [self.kestrun] + args, cwd=self.cwd, capture_output=True, timeout=120)
        return p.returncode, p.stdout, p.stderr

    def same(self, title, folder_args, image_args, mapping):
        """Runs both; the folder's output with each (folder text, image text) replaced must be the image's."""
        want = self.output(folder_args)
        got = self.output(image_args)
        mapped = [want[0]] + [mapBytes(part, mapping) for part in want[1:]]
        if list(got) == mapped:
            self.passed += 1
            return
        self.failures.append(title)
        print(f"FAIL {title}: {' '.join(image_args)}")
        for name, w, g in zip(("status", "stdout", "stderr"), mapped, got):
            if w != g:
                print(f"  {name} wanted {w[:600]!r}\n  {name} got    {g[:600]!r}")

    def equal(self, title, args, want):
        got = self.output(args)
        if got[1] == want:
            self.passed += 1
            return
        self.failures.append(title)
        print(f"FAIL {title}: {' '.join(args)}\n  wanted {want!r}\n  got    {got[1]!r}\n  stderr {got[2]!r}")

    def equal_bytes(self, title, got, want):
        if got == want:
            self.passed += 1
            return
        self.failures.append(title)
        print(f"FAIL {title}:\n  wanted {want!r}\n  got    {got!r}")


WINDOWS = False  # the Windows build: a folder's paths are shown with '\\', an image's with '/'


def mapBytes(data, mapping):
    """Each folder path `old` (as typed, '/' after it) shown as `new` instead. On Windows the
    folder's own separators after it become '/' too, except inside an absolute path (the hive
    field), where the image's path keeps the OS's separators."""
    if not WINDOWS:
        for old, new in mapping:
            data = data.replace(old.encode(), new.encode())
        return data
    for old, new in mapping:
        top = old.rstrip("/").encode()  # as typed
        absolute = top.replace(b"/", b"\\\\")
        data = re.sub(rb"(?<=\\\\)" + re.escape(absolute) + rb"(?=\\\\|\")", new.rstrip("/").encode(), data)
        if not old.endswith("/"):
            data = re.sub(rb"(?<![\\\w.#])" + re.escape(top) + rb"(?![\\\w#])", new.encode(), data)
            continue

        def relative(m):
            return new.encode() + m.group(1).replace(b"\\\\", b"/").replace(b"\\", b"/")
        data = re.sub(rb"(?<![\\\w.#])" + re.escape(top) + rb"(?:\\\\|\\)([^\t\"\r\n]*)", relative, data)
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrun", required=True)
    parser.add_argument("--emulator", nargs="*", default=[])
    parser.add_argument("--keep")
    args = parser.parse_args()
    global WINDOWS
    WINDOWS = bool(args.emulator)
    eol = b"\r\n" if WINDOWS else b"\n"
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print(f"image trees: SKIP: missing {' '.join(missing)} (scripts/install-deps.sh installs them)")
        return SKIP
    if not os.path.exists("/dev/fuse"):
        print("image trees: SKIP: no /dev/fuse to mount the NTFS images on")
        return SKIP
    work = args.keep or tempfile.mkdtemp(prefix="kestrun-image-trees-")
    os.makedirs(work, exist_ok=True)
    try:
        ctx = {"tmp": work, "fixtures": FIXTURES}
        cases_evidence.make_standard(ctx)
        cases_evidence.make("two", [("p1/" + p, f) for p, f in cases_evidence.TWO_MACHINES[:1]] +
                            [("p2/" + p, f) for p, f in cases_evidence.TWO_MACHINES[1:]])(ctx)
        try:
            users = make_volume(os.path.join(work, "volume.img"), os.path.join(work, "triage"), work, "C/Users")
            make_volume(os.path.join(work, "pc1.img"), os.path.join(work, "two", "p1"), work)
            make_volume(os.path.join(work, "pc2.img"), os.path.join(work, "two", "p2"), work)
        except subprocess.CalledProcessError as e:
            print(f"image trees: SKIP: the NTFS image could not be made or mounted: {e.stderr.decode(errors='replace').strip()}")
            return SKIP
        make_gpt(os.path.join(work, "disk.img"), [os.path.join(work, "volume.img")])
        make_gpt(os.path.join(work, "two.img"), [os.path.join(work, "pc1.img"), os.path.join(work, "pc2.img")])
        checker = Checker(args.kestrun, args.emulator, work)
        # Each tree as an image names it, and the prefix that stands for the folder "triage".
        trees = [("a volume image", "volume.img", "volume.img#/"), ("one partition", "disk.img#p2", "disk.img#p2/"),
                 ("a whole disk", "disk.img", "disk.img#p2/")]
        listings = [["/i"], ["/i", "/j"], ["HKLM\\SYSTEM", "/s"], ["HKLM\\SOFTWARE", "/s", "/j"], ["\\", "/b"],
                    ["HKU", "/s", "/j"]]
        for title, image, prefix in trees:
            for extra in listings:
                if image == "disk.img" and extra[0] == "/i":
                    continue  # below, with the reserved partition's line
                checker.same(f"{title} {' '.join(extra)}", ["/h", "triage"] + extra, ["/h", image] + extra,
                             [("triage/", prefix), ("triage", image)])
        # The whole disk's inventory: the reserved partition (no file system) first, in path order.
        _, folder_text, _ = checker.output(["/h", "triage", "/i"])
        checker.equal("a whole disk /i", ["/h", "disk.img", "/i"],
                      b"-\tpartition:microsoft-reserved\tdisk.img#p1" + eol +
                      mapBytes(folder_text, [("triage/", "disk.img#p2/")]))
        _, folder_json, _ = checker.output(["/h", "triage", "/i", "/j"])
        checker.equal("a whole disk /i /j", ["/h", "disk.img", "/i", "/j"],
                      b'{"path":"disk.img#p1","partition":"microsoft-reserved"}\n' +
                      mapBytes(folder_json, [("triage/", "disk.img#p2/")]))
        # Two installations on two volumes: the error the folder of two gives.
        checker.same("two installations", ["/h", "two", "/i"], ["/h", "two.img", "/i"],
                     [("two/p1/", "two.img#p2/"), ("two/p2/", "two.img#p3/"), ("two", "two.img")])
        checker.same("two installations, one of them", ["/h", "two/p2", "/i"], ["/h", "two.img#p3", "/i"],
                     [("two/p2/", "two.img#p3/"), ("two/p2", "two.img#p3")])
        # A folder whose record cannot be read: named as unreadable, the rest listed as the folder
        # without it lists, and the notice once for the image.
        break_record(os.path.join(work, "volume.img"), os.path.join(work, "broken.img"), users)
        shutil.copytree(os.path.join(work, "triage"), os.path.join(work, "nousers"))
        shutil.rmtree(os.path.join(work, "nousers", "C", "Users"))
        _, want, _ = checker.output(["/h", "nousers", "/i"])
        checker.equal("a folder that cannot be read", ["/h", "broken.img", "/i"],
                      mapBytes(want, [("nousers/", "broken.img#/")]))
        _, _, told = checker.output(["/h", "broken.img", "/i"])
        checker.equal_bytes("a folder that cannot be read, told", told,
                            b"broken.img#/C/Users - File was not able to open." + eol +
                            b"broken.img - Parts of the file system could not be read." + eol)
        # The EFI system partition's FAT searched with the NTFS volume: as a folder of the two
        # volumes side by side, the reserved partition's line among them.
        skipped = 0
        if all(shutil.which(t) for t in ("mkfs.fat", "mmd", "mcopy")):
            make_esp_disk(os.path.join(work, "efi.img"), os.path.join(work, "esp.img"), os.path.join(work, "volume.img"))
            cases_evidence.make("sides/p1", [("EFI/Microsoft/Boot/BCD", "bcd")])(ctx)
            shutil.copytree(os.path.join(work, "triage"), os.path.join(work, "sides", "p3"))
            for form, line in ((["/i"], b"-\tpartition:microsoft-reserved\tefi.img#p2" + eol),
                               (["/i", "/j"], b'{"path":"efi.img#p2","partition":"microsoft-reserved"}\n')):
                _, want, _ = checker.output(["/h", "sides"] + form)
                want = mapBytes(want, [("sides/", "efi.img#")]).split(b"\n")
                want.insert(1, line.rstrip(b"\n"))
                checker.equal(f"an EFI system partition beside the volume {' '.join(form)}", ["/h", "efi.img"] + form,
                              b"\n".join(want))
        else:
            print("image trees: SKIP the EFI system partition: mkfs.fat or mtools missing")
            skipped = 2
        print(f"image trees: {checker.passed} passed, {len(checker.failures)} failed, {skipped} skipped")
        return 1 if checker.failures else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
