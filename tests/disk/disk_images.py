#!/usr/bin/env python3
"""Makes small disk and volume images with mkntfs, a FUSE mount of ntfs-3g, sfdisk, sgdisk and
mtools, and checks the disk readers (through tests/tools/disk_probe) against the Sleuth Kit: the
partitions against mmls, the names against fls, every file's bytes against icat. Then damages
copies of the images, one structure at a time, and checks that each run ends cleanly. With
--kestrun, the hives planted in the images are listed through the real binary (IMAGE#pN/PATH)
and compared byte for byte with the files icat extracts; --emulator runs the Windows build.

    disk_images.py [--probe DISK_PROBE] [--kestrun KESTRUN [--emulator CMD...]] [--keep DIR]
    disk_images.py --seeds DIR      only writes the fuzz seeds (1 MiB each) of fuzz/disk_fuzzer.cc

Exit status 77 (skipped) with a message when a tool, /dev/fuse or the mount is missing."""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
MiB = 1 << 20
FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")
# Hives planted in the images, listed through them by the real binary.
REGFILE = open(os.path.join(FIXTURES, "regfile.hiv"), "rb").read()
SAMPLE = open(os.path.join(FIXTURES, "sample.hiv"), "rb").read()
TOOLS = ["mkntfs", "ntfs-3g", "setfattr", "sfdisk", "sgdisk", "mkfs.fat", "mcopy", "mmd", "mmls", "fls", "icat"]


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, **kw)


def data(seed, size):
    rnd = random.Random(seed)
    return bytes(rnd.getrandbits(8) for _ in range(size))


def compressible(seed, size):
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += bytes([rnd.randrange(4)]) * rnd.randrange(1, 60)
    return bytes(out[:size])


class Mount:
    """The image file mounted with ntfs-3g (streams by name, compression on)."""

    def __init__(self, image, where):
        self.image, self.where = image, where

    def __enter__(self):
        os.makedirs(self.where, exist_ok=True)
        run("ntfs-3g", self.image, self.where, "-o", "streams_interface=windows,compression")
        return self.where

    def __exit__(self, *exc):
        subprocess.run(["umount", self.where], check=False)
        subprocess.run(["sync"], check=False)


def write(path, content):
    with open(path, "wb") as f:
        f.write(content)


def make_ntfs(path, size, planted, work, cluster=4096):
    """An NTFS volume of `size` bytes at `path` with the planted tree; returns {path: bytes} of the
    live files that must read back, and the deleted ones in planted['deleted']."""
    with open(path, "wb") as f:
        f.truncate(size)
    run("mkntfs", "-F", "-q", "-Q", "-c", str(cluster), path)
    files = {}
    mnt = os.path.join(work, "mnt")
    with Mount(path, mnt) as m:
        for name, content in planted:
            full = os.path.join(m, name)
            if content is None:
                os.makedirs(full, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(full), exist_ok=True)
            write(full, content)
            files[name] = content
    return files


def plant_full(work, path, shared=None):
    """The volume of every planted case: resident files, a fragmented one, a compressed one, a
    stream, a short name, a hard link, a deleted file, a sparse one, a folder of many names."""
    with open(path, "wb") as f:
        f.truncate(12 * MiB)
    run("mkntfs", "-F", "-q", "-Q", "-c", "1024", path)
    files = {}
    mnt = os.path.join(work, "mnt")
    with Mount(path, mnt) as m:
        def put(name, content):
            os.makedirs(os.path.dirname(os.path.join(m, name)), exist_ok=True)
            write(os.path.join(m, name), content)
            files[name] = content
        os.makedirs(os.path.join(m, "Windows/System32/config"))
        put("Windows/System32/config/SYSTEM.LOG1", b"small log")  # resident
        put("Windows/System32/config/empty", b"")
        # Fragmented: small files fill the volume's start, every other one goes, and a big file
        # fills the holes.
        os.makedirs(os.path.join(m, "frag"))
        for i in range(120):
            write(os.path.join(m, f"frag/f{i:03}"), data(i, 3000))
        for i in range(0, 120, 2):
            os.remove(os.path.join(m, f"frag/f{i:03}"))
        put("Windows/System32/config/SOFTWARE", REGFILE)  # in the holes: fragmented
        put("Windows/System32/config/big.bin", data(1000, 300000))
        for i in range(1, 120, 2):
            files[f"frag/f{i:03}"] = data(i, 3000)
        # (frag2's own files are checked against icat, by the listing)
        # Compressed: a folder marked for compression, so that new files in it are.
        os.makedirs(os.path.join(m, "Comp"))
        run("setfattr", "-h", "-v", "0x00000800", "-n", "system.ntfs_attrib_be", os.path.join(m, "Comp"))
        put("Comp/hive.dat", compressible(7, 400000))
        put("Comp/REGFILE.HIV", REGFILE)
        put("Comp/noise.bin", data(8, 70000))  # does not compress: stored as is in its units
        # A stream, a short name and a hard link on one file.
        put("Users/Ünïcødé Üser/NTUSER.DAT", data(9, 50000))
        write(os.path.join(m, "Users/Ünïcødé Üser/NTUSER.DAT:hidden"), data(10, 20000))
        files["Users/Ünïcødé Üser/NTUSER.DAT:hidden"] = data(10, 20000)
        write(os.path.join(m, "Users/Ünïcødé Üser/NTUSER.DAT:hive"), SAMPLE)
        files["Users/Ünïcødé Üser/NTUSER.DAT:hive"] = SAMPLE
        put("Users/long_file_name.hive", data(11, 5000))
        run("setfattr", "-h", "-v", "LONGFI~1.HIV", "-n", "system.ntfs_dos_name",
            os.path.join(m, "Users/long_file_name.hive"))
        os.link(os.path.join(m, "Users/long_file_name.hive"), os.path.join(m, "Users/linked.hive"))
        files["Users/linked.hive"] = files["Users/long_file_name.hive"]
        # An attribute list: a file of a hundred names fills its record, so that its names move to
        # records of their own; and a file of three hundred runs, whose runlist does the same.
        os.makedirs(os.path.join(m, "links"))
        put("links/target.hive", data(13, 9000))
        for i in range(100):
            os.link(os.path.join(m, "links/target.hive"), os.path.join(m, f"links/name_{i:03}_of_the_same_file.hive"))
            files[f"links/name_{i:03}_of_the_same_file.hive"] = files["links/target.hive"]
        os.makedirs(os.path.join(m, "frag2"))
        for i in range(600):
            write(os.path.join(m, f"frag2/g{i:03}"), b"x" * 1000)
        for i in range(0, 600, 2):
            os.remove(os.path.join(m, f"frag2/g{i:03}"))
        put("many_runs.hive", data(14, 300 * 1024))
        # A dirty hive with its logs, their names in another case (from the shared real hives).
        dirty = os.path.join(shared or "", "dirty")
        if shared and os.path.isdir(dirty):
            for src, name in (("transactions_NTUSER.DAT", "NTUSER.DAT"), ("transactions_ntuser.dat.log1", "ntuser.dat.LOG1"),
                              ("transactions_ntuser.dat.log2", "ntuser.dat.log2")):
                put("Users/dirty/" + name, open(os.path.join(dirty, src), "rb").read())
        # Deleted with its clusters intact: removed last, so nothing is written over it.
        write(os.path.join(m, "Users/deleted.hive"), data(12, 40000))
        # Sparse: a hole between two written parts.
        with open(os.path.join(m, "sparse.bin"), "wb") as f:
            f.write(b"head" * 1000)
            f.seek(3 * MiB)
            f.write(b"tail" * 1000)
        files["sparse.bin"] = (b"head" * 1000).ljust(3 * MiB, b"\0") + b"tail" * 1000
        # A folder of many names: its index spreads over several INDX records.
        os.makedirs(os.path.join(m, "many"))
        for i in range(300):
            write(os.path.join(m, f"many/entry_with_a_long_name_{i:04}.txt"), b"%d" % i)
            files[f"many/entry_with_a_long_name_{i:04}.txt"] = b"%d" % i
        os.remove(os.path.join(m, "Users/deleted.hive"))
    return files


def fls_names(image, offset_sectors=None):
    """{path: address} of the live names fls lists (streams as path:stream), without $OrphanFiles."""
    args = ["fls", "-r", "-p"] + (["-o", str(offset_sectors)] if offset_sectors else []) + [image]
    out = run(*args).stdout.decode("utf-8", "surrogateescape")
    names = {}
    for line in out.splitlines():
        m = re.match(r"^(\S+) (\*\s)?([0-9-]+)(\(realloc\))?:\t(.*)$", line)
        if not m or m.group(2) or m.group(1).startswith(("v/", "V/")):
            continue
        names[m.group(5)] = (m.group(1), m.group(3))
    return names


class Checker:
    def __init__(self, probe):
        self.probe = probe
        self.failures = []
        self.passed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failures.append(what)
            print("FAIL", what)

    def probe_run(self, *args, timeout=60):
        return subprocess.run([self.probe, *args], capture_output=True, timeout=timeout)

    def tree(self, image, part):
        r = self.probe_run("tree", image, str(part))
        entries = {}
        damaged = False
        for line in r.stdout.decode("utf-8", "surrogateescape").splitlines():
            if line == "damaged":
                damaged = True
                continue
            path, size, ref = line.split("\t")
            entries[path] = (int(size), int(ref))
        return r.returncode, entries, damaged

    def cat(self, image, part, path):
        r = self.probe_run("cat", image, str(part), path)
        return r.returncode, r.stdout

    def against_sleuthkit(self, label, image, part, offset_sectors, files, same_refs=True):
        """Names against fls, and the bytes of every planted file against icat and the planted bytes."""
        code, entries, damaged = self.tree(image, part)
        self.check(code == 0 and not damaged, f"{label}: tree lists the volume without damage ({code})")
        # The metafiles are left out: fls lists their index streams ($SDH, $O) among the names.
        sk = {p: v for p, v in fls_names(image, offset_sectors).items() if not p.startswith("$")}
        ours = {p.rstrip("/"): v for p, v in entries.items() if not p.startswith("$")}
        self.check(set(ours) == set(sk), f"{label}: names as fls lists them: only ours {sorted(set(ours) - set(sk))[:5]}, "
                                         f"only fls {sorted(set(sk) - set(ours))[:5]}")
        for path, (kind, address) in sorted(sk.items()):
            if kind.startswith("d"):
                continue
            self.check(path in ours and (not same_refs or ours[path][1] == int(address.split("-")[0])),
                       f"{label}: {path}: the record fls names")
            code, got = self.cat(image, part, path)
            want = run("icat", *(["-o", str(offset_sectors)] if offset_sectors else []), image, address).stdout
            self.check(code == 0 and got == want, f"{label}: {path}: the bytes icat extracts ({code}, {len(got)} vs {len(want)})")
        for path, content in sorted(files.items()):
            code, got = self.cat(image, part, path)
            self.check(code == 0 and got == content, f"{label}: {path}: the planted bytes ({code})")


def damage_cases(full, records):
    """(name, image bytes) of the volume with one structure broken each, in the records of
    `records` ({name: record number}) and in every INDX record."""
    img = bytearray(open(full, "rb").read())
    cluster = struct.unpack_from("<H", img, 0x0B)[0] * img[0x0D]
    mft = struct.unpack_from("<Q", img, 0x30)[0] * cluster
    record = 1024

    def rec(n):
        return mft + n * record

    def attr(n, kind):
        """The offset of the first attribute of `kind` in record n."""
        at = rec(n) + struct.unpack_from("<H", img, rec(n) + 0x14)[0]
        while at < rec(n + 1) - 8 and struct.unpack_from("<I", img, at)[0] not in (kind, 0xFFFFFFFF):
            length = struct.unpack_from("<I", img, at + 4)[0]
            if length == 0:
                break
            at += length
        return at if at < rec(n + 1) - 8 else rec(n)

    cases = []

    def case(name, edits):
        copy = bytearray(img)
        for at, value in edits:
            copy[at:at + len(value)] = value
        cases.append((name, bytes(copy)))

    case("boot sector signature", [(3, b"XXXX")])
    case("boot sector cluster size", [(0x0D, b"\x03")])
    case("boot sector MFT past the end", [(0x30, struct.pack("<Q", 1 << 40))])
    case("MFT record 0 torn", [(rec(0) + 510, b"\xAA\xBB")])
    case("root folder record torn", [(rec(5) + 510, b"\xAA\xBB")])
    case("$UpCase record torn", [(rec(10) + 510, b"\xAA\xBB")])
    for what, n in sorted(records.items()):
        n = int(n)
        case(f"{what} record signature", [(rec(n), b"BAAD")])
        a = attr(n, 0x80)
        if struct.unpack_from("<I", img, a)[0] == 0x80:
            case(f"{what} attribute length past the record", [(a + 4, struct.pack("<I", 0x7FFFFFF8))])
            if img[a + 8]:
                runs = a + struct.unpack_from("<H", img, a + 0x20)[0]
                case(f"{what} runlist header", [(runs, b"\x0F")])
                case(f"{what} runlist past the volume", [(runs, b"\x48\xFF\xFF\xFF\xFF\x7F\x00\x00\x00\x00")])
                case(f"{what} runlist loops back", [(runs, b"\x11\x01\x00\x11\x01\x00")])
        a = attr(n, 0x20)
        if struct.unpack_from("<I", img, a)[0] == 0x20 and not img[a + 8]:
            value = a + struct.unpack_from("<H", img, a + 0x14)[0]
            case(f"{what} attribute list entry length", [(value + 4, b"\x00\x00")])
            case(f"{what} attribute list names itself", [(value + 0x10, struct.pack("<Q", n))])
        a = attr(n, 0x90)
        if struct.unpack_from("<I", img, a)[0] == 0x90:
            value = a + struct.unpack_from("<H", img, a + 0x14)[0]
            case(f"{what} index root length", [(value + 0x14, struct.pack("<I", 0xFFFFFF))])
            case(f"{what} index record size", [(value + 8, struct.pack("<I", 0xFC000000))])
            case(f"{what} index entry length", [(value + 0x10 + struct.unpack_from("<I", img, value + 0x10)[0] + 8,
                                                     b"\x00\x00")])
    # Every INDX record's first entry pointing to itself as a subnode, and a torn one.
    for at in range(0, len(img), cluster):
        if img[at:at + 4] == b"INDX":
            case(f"INDX at {at} torn", [(at + 510, b"\xAA\xBB")])
            vcn = struct.unpack_from("<Q", img, at + 0x10)[0]
            first = at + 0x18 + struct.unpack_from("<I", img, at + 0x18)[0]
            length = struct.unpack_from("<H", img, first + 8)[0]
            case(f"INDX at {at} first entry points back", [(first + 0x0C, b"\x01\x00"), (first + length - 8, struct.pack("<Q", vcn))])
    return cases


def make_mbr_disk(work, volume, path):
    """A 12 MiB MBR disk: an NTFS primary (1), a FAT primary (2), an extended one (3) holding two
    logical ones (5: NTFS, 6: empty)."""
    with open(path, "wb") as f:
        f.truncate(12 * MiB)
    script = ("label: dos\n"
              "start=2048, size=6144, type=7\n"
              "start=8192, size=2048, type=c\n"
              "start=10240, size=14336, type=5\n"
              "start=12288, size=6144, type=7\n"
              "start=20480, size=2048, type=83\n")
    run("sfdisk", "-q", path, input=script.encode())
    place(path, volume, 2048 * 512, 6144 * 512)
    place(path, volume, 12288 * 512, 6144 * 512)
    fat = os.path.join(work, "mbr-fat.img")
    make_fat(fat, 1 * MiB)
    place(path, fat, 8192 * 512, 2048 * 512)


def make_gpt_disk(work, volume, path):
    """A 12 MiB GPT disk: an EFI system partition (FAT, with EFI/Microsoft/Boot/BCD), a Microsoft
    reserved partition, an NTFS basic data partition."""
    with open(path, "wb") as f:
        f.truncate(12 * MiB)
    run("sgdisk", "-n", "1:2048:+2M", "-t", "1:ef00", "-n", "2:0:+1M", "-t", "2:0c01",
        "-n", "3:0:+3M", "-t", "3:0700", path)
    esp = os.path.join(work, "esp.img")
    files = make_fat(esp, 2 * MiB, bcd=True)
    place(path, esp, 2048 * 512, 2 * MiB)
    start = int(re.search(rb"First sector: (\d+)", run("sgdisk", "-i", "3", path).stdout).group(1))
    place(path, volume, start * 512, 3 * MiB)
    return files


def make_fat(path, size, bcd=False, bits=None):
    """A FAT volume; with `bcd`, the boot store's folders and file, a long non-ASCII name, a folder
    of many long names and a fragmented file. Returns {path: bytes} of its files."""
    with open(path, "wb") as f:
        f.truncate(size)
    # One sector a cluster, so that a few MiB hold the clusters FAT16 and FAT32 need.
    run("mkfs.fat", "-F", str(bits or (12 if size <= 2 * MiB else 32)), "-s", "1", path)
    files = {}
    if not bcd:
        return files

    def put(name, content):
        src = os.path.join(os.path.dirname(path), "fat-src")
        write(src, content)
        run("mcopy", "-i", path, src, "::" + name)
        files[name] = content

    run("mmd", "-i", path, "::EFI", "::EFI/Microsoft", "::EFI/Microsoft/Boot", "::Many")
    put("EFI/Microsoft/Boot/BCD", SAMPLE + data(20, 16384))
    put("EFI/Microsoft/Boot/BCD.LOG", b"")
    put("EFI/Microsoft/Boot/Ünïcødé long name.txt", b"long")
    for i in range(40):
        put(f"Many/a rather long file name {i:02}.txt", b"%d" % i)
    for i in range(0, 40, 2):
        run("mdel", "-i", path, f"::Many/a rather long file name {i:02}.txt")
        del files[f"Many/a rather long file name {i:02}.txt"]
    put("Many/fragmented.bin", data(21, 30000))
    return files


def place(disk, volume, offset, room):
    content = open(volume, "rb").read()[:room]
    with open(disk, "r+b") as f:
        f.seek(offset)
        f.write(content)


def mmls_rows(image):
    """(first sector, sectors) of every partition mmls lists, tables and free space left out."""
    rows = set()
    for line in run("mmls", image).stdout.decode().splitlines():
        m = re.match(r"^\d+:\s+(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(.*)$", line)
        if m and not m.group(1).startswith("Meta") and m.group(1) != "-------":
            rows.add((int(m.group(2)), int(m.group(4))))
    return rows


def probe_parts(checker, image):
    r = checker.probe_run("parts", image)
    rows = [line.split("\t") for line in r.stdout.decode().splitlines()]
    return r.returncode, rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe")
    ap.add_argument("--kestrun", help="the real binary: hives inside the images are listed through it too")
    ap.add_argument("--emulator", nargs="*", default=[],
                    help="the command that runs --kestrun (the Windows build: scripts/wine-run.sh win64)")
    ap.add_argument("--shared-hives", help="the shared real hives: their dirty hive and logs are planted too")
    ap.add_argument("--keep")
    ap.add_argument("--seeds")
    args = ap.parse_args()
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print(f"disk images: SKIP: missing {' '.join(missing)} (scripts/install-deps.sh installs them)")
        return SKIP
    if not os.path.exists("/dev/fuse"):
        print("disk images: SKIP: no /dev/fuse to mount the NTFS images on")
        return SKIP
    work = args.keep or tempfile.mkdtemp(prefix="kestrun_disk_")
    os.makedirs(work, exist_ok=True)
    if args.seeds:
        try:
            write_seeds(work, args.seeds)
        finally:
            if not args.keep:
                shutil.rmtree(work, ignore_errors=True)
        return 0
    checker = Checker(args.probe)
    try:
        full = os.path.join(work, "full.ntfs")
        try:
            files = plant_full(work, full, args.shared_hives)
        except subprocess.CalledProcessError as e:
            print(f"disk images: SKIP: the NTFS image could not be made or mounted: {e.stderr.decode(errors='replace').strip()}")
            return SKIP
        small = os.path.join(work, "small.ntfs")
        small_files = make_ntfs(small, 3 * MiB, [("Windows/System32/config/SAM", SAMPLE),
                                                 ("hive.txt", b"resident")], work)
        mbr = os.path.join(work, "mbr.img")
        make_mbr_disk(work, small, mbr)
        gpt = os.path.join(work, "gpt.img")
        esp_files = make_gpt_disk(work, small, gpt)
        # Split raw: the MBR disk in pieces of 5 MiB, read as one from its first piece.
        pieces = os.path.join(work, "split")
        os.makedirs(pieces, exist_ok=True)
        content = open(mbr, "rb").read()
        for i in range(0, len(content), 5 * MiB):
            write(os.path.join(pieces, "disk.%03d" % (i // (5 * MiB) + 1)), content[i:i + 5 * MiB])
        first = os.path.join(pieces, "disk.001")
        if args.probe:
            checker.against_sleuthkit("volume", full, 0, None, files)
            volume_checks(checker, full, files)

            for label, image in (("mbr", mbr), ("gpt", gpt)):
                code, rows = probe_parts(checker, image)
                # mmls shows an extended partition as the table it holds, not as a partition.
                ours = {(int(r[1]), int(r[2])) for r in rows if len(r) == 4 and r[3] != "extended"}
                checker.check(code == 0 and ours == mmls_rows(image), f"{label}: partitions as mmls lists them: {sorted(ours)} vs {sorted(mmls_rows(image))}")
            code, rows = probe_parts(checker, mbr)
            checker.check([(r[0], r[3]) for r in rows] == [("1", "basic"), ("2", "basic"), ("3", "extended"),
                                                            ("5", "basic"), ("6", "linux")],
                          f"mbr: slots 1-3, logical ones from 5: {rows}")
            checker.against_sleuthkit("mbr p1", mbr, 1, 2048, small_files)
            checker.against_sleuthkit("mbr p5", mbr, 5, 12288, small_files)
            code, rows = probe_parts(checker, gpt)
            checker.check([(r[0], r[3]) for r in rows] == [("1", "efi"), ("2", "msr"), ("3", "basic")],
                          f"gpt: entries 1-3: {rows}")
            start = int(rows[2][1])
            checker.against_sleuthkit("gpt p3", gpt, 3, start, small_files)
            checker.against_sleuthkit("gpt p1 (FAT12)", gpt, 1, 2048, esp_files, same_refs=False)
            for typed, real in (("efi/MICROSOFT/boot/bcd", "EFI/Microsoft/Boot/BCD"),
                                ("EFI\\MICROS~1\\BOOT\\BCD", "EFI/Microsoft/Boot/BCD"),
                                ("EFI/Microsoft/Boot/ÜNÏCØDÉ LONG NAME.TXT", "EFI/Microsoft/Boot/Ünïcødé long name.txt")):
                checker.check(checker.cat(gpt, 1, typed) == (0, esp_files[real]), f"gpt p1: {typed} opens {real}")
            for missing in ("EFI/Microsoft/Boot/BCD:stream", "Many/a rather long file name 00.txt", "EFI/BCD"):
                checker.check(checker.cat(gpt, 1, missing)[0] == 1, f"gpt p1: {missing} is not found")
            for bits in (16, 32):
                fat = os.path.join(work, f"fat{bits}.img")
                fat_files = make_fat(fat, 40 * MiB if bits == 32 else 8 * MiB, bcd=True, bits=bits)
                checker.against_sleuthkit(f"FAT{bits} volume", fat, 0, None, fat_files, same_refs=False)
                if bits == 16:
                    fat_damage_checks(checker, work, fat, fat_files)
            for part in ("2", "6"):
                r = checker.probe_run("tree", mbr if part == "6" else gpt, part)
                checker.check(r.returncode == 1, f"partition {part} without a file system: not found ({r.returncode})")

            checker.check(probe_parts(checker, first) == probe_parts(checker, mbr), "split: the same partitions as the whole disk")
            for part in ("1", "5"):
                for path, content in small_files.items():
                    checker.check(checker.cat(first, part, path) == (0, content), f"split p{part}: {path} read across pieces")
            checker.check(probe_parts(checker, os.path.join(pieces, "disk.003"))[0] != 0,
                          "split: a later piece named alone is read alone")

            damage_checks(checker, work, full, files)
        if args.kestrun:
            # (image, partition, path, and where icat reads it: the image and the partition's sector)
            hive_checks(checker, [*args.emulator, args.kestrun], bool(args.emulator), work, [
                (full, None, "Windows/System32/config/SOFTWARE", full, None),
                (full, None, "Comp/REGFILE.HIV", full, None),
                (full, None, "Users/Ünïcødé Üser/NTUSER.DAT:hive", full, None),
                (mbr, 5, "Windows/System32/config/SAM", mbr, 12288),
                (first, 1, "Windows/System32/config/SAM", mbr, 2048),
                (gpt, 1, "EFI/Microsoft/Boot/BCD", gpt, 2048)])
            if "Users/dirty/NTUSER.DAT" in files:
                dirty_checks(checker, [*args.emulator, args.kestrun], bool(args.emulator), work, full)
            else:
                print(f"disk images: SKIP the dirty hive in an image: no shared hives ({args.shared_hives})")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print(f"disk images: {checker.passed} passed, {len(checker.failures)} failed")
    return 1 if checker.failures else 0


def hive_checks(checker, kestrun, windows, work, cases):
    """Each hive in an image lists through IMAGE#pN/PATH as the file icat extracts lists, byte for
    byte, with "/s", "/s /u" and "/s /j"; a path that names nothing there is not found, and one
    through a folder that cannot be read says so. `windows`: `kestrun` is the Windows build under
    Wine, which takes Windows paths."""
    def shown(path):
        return "Z:" + path.replace("/", "\\") if windows else path

    for image, part, path, icat_image, offset in cases:
        named = shown(f"{image}#{'p%d' % part if part else ''}/{path}")
        extracted = os.path.join(work, "extracted.hiv")
        address = fls_names(icat_image, offset)[path][1]
        write(extracted, run("icat", *(["-o", str(offset)] if offset else []), icat_image, address).stdout)
        for extra in ([], ["/u"], ["/j"]):
            ours = subprocess.run([*kestrun, "/h", named, "\\", "/s", *extra], capture_output=True)
            want = subprocess.run([*kestrun, "/h", shown(extracted), "\\", "/s", *extra], capture_output=True)
            if extra == ["/j"]:
                # The hive field names where each was read from.
                want.stdout = want.stdout.replace(json_text(shown(os.path.abspath(extracted))),
                                                  json_text(shown(os.path.abspath(image)) + named[len(shown(image)):]))
            checker.check(ours.returncode == 0 and (ours.stdout, ours.stderr) == (want.stdout, want.stderr),
                          f"kestrun /h {named} /s {' '.join(extra)}: as the file icat extracts ({ours.returncode}, "
                          f"{ours.stderr[-200:]!r})")
        gone = shown(f"{image}#{'p%d' % part if part else ''}/no/such/hive")
        r = subprocess.run([*kestrun, "/h", gone, "\\"], capture_output=True)
        checker.check(r.stderr.rstrip(b"\r\n").endswith((gone + " - File was not found.").encode()),
                      f"kestrun /h {gone}: not found ({r.stderr!r})")
    # A folder on the way that cannot be read: not "not found", since the file may well be there.
    full = cases[0][0]
    img = bytearray(open(full, "rb").read())
    cluster = struct.unpack_from("<H", img, 0x0B)[0] * img[0x0D]
    record = struct.unpack_from("<Q", img, 0x30)[0] * cluster + 1024 * int(fls_names(full)["Windows"][1].split("-")[0])
    img[record:record + 4] = b"BAAD"
    broken = os.path.join(work, "broken.ntfs")
    write(broken, img)
    languages = [({}, " - Parts of the file system could not be read.")]
    if not windows:
        languages.append(({"LANG": "ja_JP.UTF-8"}, " - ファイルシステムの一部を読み取れませんでした。"))
    for lang, text in languages:
        named = shown(f"{broken}#/Windows/System32/config/SOFTWARE")
        r = subprocess.run([*kestrun, "/h", named, "\\"], capture_output=True, env={**os.environ, "LC_ALL": "", **lang})
        checker.check(r.stderr.rstrip(b"\r\n") == (named + text).encode(), f"kestrun /h through a damaged folder {lang}: {r.stderr!r}")


def dirty_checks(checker, kestrun, windows, work, image):
    """A dirty hive in an image lists as its extracted copy lists beside its extracted logs, and the
    notices name the logs as the image stores them."""
    def shown(path):
        return "Z:" + path.replace("/", "\\") if windows else path

    folder = os.path.join(work, "dirty")
    os.makedirs(folder, exist_ok=True)
    names = fls_names(image)
    for name in ("NTUSER.DAT", "ntuser.dat.LOG1", "ntuser.dat.log2"):
        write(os.path.join(folder, name), run("icat", image, names["Users/dirty/" + name][1]).stdout)
    inside = shown(f"{image}#/Users/dirty/")
    outside = shown(folder + "/")
    for extra in ([], ["/u"]):
        ours = subprocess.run([*kestrun, "/h", inside + "NTUSER.DAT", "\\", "/s", *extra], capture_output=True)
        want = subprocess.run([*kestrun, "/h", outside + "NTUSER.DAT", "\\", "/s", *extra], capture_output=True)
        checker.check(ours.stdout == want.stdout and ours.stderr == want.stderr.replace(outside.encode(), inside.encode())
                      and b"ntuser.dat.LOG1 - " in ours.stderr,
                      f"kestrun /h {inside}NTUSER.DAT /s {' '.join(extra)}: replayed as beside its extracted logs "
                      f"({ours.stderr!r} vs {want.stderr!r})")


def json_text(text):
    return json.dumps(text, ensure_ascii=False)[1:-1].encode()


def write_seeds(work, out):
    """Seeds of 1 MiB: a small volume of every planted kind, and the same volume in an MBR disk
    (with an extended partition) and in a GPT disk, the tables written here; a FAT volume."""
    volume = os.path.join(work, "seed.ntfs")
    with open(volume, "wb") as f:
        f.truncate(1025 * 1024)
    run("mkntfs", "-F", "-q", "-Q", "-c", "512", "-s", "512", volume)
    with Mount(volume, os.path.join(work, "mnt")) as m:
        os.makedirs(os.path.join(m, "Windows/System32/config"))
        os.makedirs(os.path.join(m, "c"))
        run("setfattr", "-h", "-v", "0x00000800", "-n", "system.ntfs_attrib_be", os.path.join(m, "c"))
        write(os.path.join(m, "c/SOFTWARE"), compressible(1, 20000))
        write(os.path.join(m, "Windows/System32/config/SYSTEM"), b"regf" + data(2, 3000))
        write(os.path.join(m, "Windows/System32/config/SYSTEM:s"), b"stream")
        write(os.path.join(m, "Windows/System32/config/SYSTEM.LOG1"), b"log")
        run("setfattr", "-h", "-v", "SYSTEM~1.LOG", "-n", "system.ntfs_dos_name",
            os.path.join(m, "Windows/System32/config/SYSTEM.LOG1"))
        for i in range(20):
            write(os.path.join(m, f"Windows/f{i}"), b"x" * 700)
        for i in range(0, 20, 2):
            os.remove(os.path.join(m, f"Windows/f{i}"))
        write(os.path.join(m, "Windows/frag"), data(3, 6000))
        os.link(os.path.join(m, "Windows/frag"), os.path.join(m, "c/link"))
    vol = open(volume, "rb").read()
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "volume.ntfs"), vol[:MiB])

    def entry(status, kind, first, count):
        return struct.pack("<B3sB3sII", status, b"", kind, b"", first, count)

    def mbr(entries):
        return bytes(446) + b"".join(entries).ljust(64, b"\0") + b"\x55\xAA"

    # MBR: the volume at sector 1 up to an extended partition of 8 sectors at the end, whose one
    # record holds a logical partition of 4.
    disk = bytearray(MiB)
    disk[0:512] = mbr([entry(0x80, 7, 1, 2039), entry(0, 5, 2040, 8)])
    disk[512:2040 * 512] = vol[:2039 * 512]
    disk[2040 * 512:2041 * 512] = mbr([entry(0, 0x83, 1, 4)])
    write(os.path.join(out, "mbr.img"), bytes(disk))

    # GPT: entries at sectors 2-33, the volume from 34 on, the backup header left out.
    disk = bytearray(MiB)
    disk[0:512] = mbr([entry(0, 0xEE, 1, 2047)])
    basic = bytes.fromhex("a2a0d0ebe5b9334487c068b6b72699c7")
    entries = bytearray(128 * 128)
    entries[0:56] = basic + bytes(16) + struct.pack("<QQQ", 34, 2000, 0)
    disk[1024:1024 + len(entries)] = entries
    header = bytearray(struct.pack("<8sIIIIQQQQ16sQIII", b"EFI PART", 0x10000, 92, 0, 0, 1, 2047, 34, 2000,
                                   bytes(16), 2, 128, 128, zlib.crc32(entries)))
    struct.pack_into("<I", header, 16, zlib.crc32(header))
    disk[512:512 + len(header)] = header
    disk[34 * 512:2001 * 512] = vol[:1967 * 512]
    write(os.path.join(out, "gpt.img"), bytes(disk))

    # A FAT12 volume with the boot store, long names and a fragmented file.
    fat = os.path.join(work, "seed.fat")
    make_fat(fat, MiB, bcd=True)
    shutil.copy(fat, os.path.join(out, "volume.fat"))


def volume_checks(checker, full, files):
    """What only our reader promises: any case, short names, links as one file, deleted never found."""
    code, entries, _ = checker.tree(full, 0)
    for typed, real in (("WINDOWS/system32/CONFIG/software", "Windows/System32/config/SOFTWARE"),
                        ("users\\ÜNÏCØDÉ üSER\\ntuser.dat", "Users/Ünïcødé Üser/NTUSER.DAT"),
                        ("Users/ünïcødé üser/ntuser.dat:HIDDEN", "Users/Ünïcødé Üser/NTUSER.DAT:hidden"),
                        ("Users/ünïcødé üser/ntuser.dat::$DATA", "Users/Ünïcødé Üser/NTUSER.DAT"),
                        ("users/LONGFI~1.HIV", "Users/long_file_name.hive"),
                        ("/Users//linked.hive", "Users/long_file_name.hive")):
        checker.check(checker.cat(full, 0, typed) == (0, files[real]), f"volume: {typed} opens {real}")
    checker.check(entries.get("Users/linked.hive", (0, 1))[1] == entries.get("Users/long_file_name.hive", (0, 2))[1],
                  "volume: a hard link is one record under two names")
    checker.check(not any("LONGFI~1" in p for p in entries), "volume: a short name is not listed")
    checker.check(not any("deleted" in p for p in entries), "volume: a deleted file is not listed")
    checker.check(checker.cat(full, 0, "Users/deleted.hive")[0] == 1, "volume: a deleted file is not found by its path")
    for missing in ("nothing", "Users/nothing", "Users/linked.hive/below", "Users/linked.hive:nostream"):
        checker.check(checker.cat(full, 0, missing)[0] == 1, f"volume: {missing} is not found")


def damage_checks(checker, work, full, files):
    """Each damaged copy ends cleanly: a status, never a crash or a hang; the tree says what it
    could not read, and what it reads is what the sound image holds."""
    _, sound, _ = checker.tree(full, 0)
    names = fls_names(full)
    records = {p: names[p][1].split("-")[0] for p in ("Windows/System32/config/SOFTWARE", "Comp/hive.dat", "links/target.hive",
                                                      "many_runs.hive", "many", "Users", "Windows", "sparse.bin")}
    # The extension records of the two files with an attribute list.
    out = run("istat", full, records["links/target.hive"]).stdout.decode() + run("istat", full, records["many_runs.hive"]).stdout.decode()
    for i, m in enumerate(sorted(set(re.findall(r"\tMFT Entry: (\d+)", out)))):
        records[f"extension record {i}"] = m
    cases = damage_cases(full, records)

    def one(index):
        name, image = cases[index]
        path = os.path.join(work, f"damaged{index}.ntfs")
        write(path, image)
        results = []
        for args in [("tree", path, "0")] + [("cat", path, "0", p) for p in DAMAGE_READS]:
            try:
                results.append(checker.probe_run(*args, timeout=20))
            except subprocess.TimeoutExpired:
                results.append(None)
        os.remove(path)
        return name, results

    # Four at a time: each run is short, and there are many.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        outcomes = list(pool.map(one, range(len(cases))))
    for name, (r, *reads) in outcomes:
        checker.check(r is not None and r.returncode in (0, 1, 2), f"damaged {name}: the tree ends cleanly")
        if r is None:
            continue
        lines = r.stdout.decode("utf-8", "surrogateescape").splitlines()
        listed = {line.split("\t")[0] for line in lines if "\t" in line}
        checker.check(r.returncode != 0 or "damaged" in lines or listed == set(sound),
                      f"damaged {name}: what was not read is told")
        checker.check(listed <= set(sound), f"damaged {name}: no name is made up: {sorted(listed - set(sound))[:3]}")
        for p, c in zip(DAMAGE_READS, reads):
            checker.check(c is not None and c.returncode in (0, 1, 2), f"damaged {name}: {p} ends cleanly")
            checker.check(c is None or c.returncode != 0 or c.stdout == files[p], f"damaged {name}: {p} reads whole or not at all")


def fat_damage_checks(checker, work, fat, files):
    """A FAT volume with its parameter block, its table or a folder entry broken: each run ends
    cleanly, and a file read from it is whole or not read."""
    img = bytearray(open(fat, "rb").read())
    sector = struct.unpack_from("<H", img, 0x0B)[0]
    fat_at = struct.unpack_from("<H", img, 0x0E)[0] * sector
    cases = [("sectors per cluster", [(0x0D, b"\x03")]), ("no FAT sectors", [(0x16, b"\x00\x00"), (0x24, b"\0\0\0\0")]),
             ("more sectors than the image", [(0x13, b"\x00\x00"), (0x20, struct.pack("<I", 1 << 30))])]
    # Every cluster's entry pointing at itself, at cluster 2, past the volume, or at the end.
    for name, value in (("itself", None), ("cluster 2", 2), ("past the volume", 0xFFF0), ("the end", 0xFFFF)):
        edits = [(fat_at + 2 * c, struct.pack("<H", c if value is None else value)) for c in range(3, 200)]
        cases.append((f"every chain pointing at {name}", edits))
    # The chain of the folder "Many" coming back to its first cluster from its second.
    fats, fat_sectors = img[0x10], struct.unpack_from("<H", img, 0x16)[0]
    root = fat_at + fats * fat_sectors * sector
    first = next(struct.unpack_from("<H", img, at + 0x1A)[0] for at in range(root, root + 512 * 32, 32)
                 if img[at:at + 11] == b"MANY       ")
    second = struct.unpack_from("<H", img, fat_at + 2 * first)[0]
    cases.append(("a folder's chain looping back", [(fat_at + 2 * second, struct.pack("<H", first))]))
    path = os.path.join(work, "damaged.fat")
    for name, edits in cases:
        copy = bytearray(img)
        for at, value in edits:
            copy[at:at + len(value)] = value
        write(path, copy)
        r = checker.probe_run("tree", path, "0", timeout=20)
        checker.check(r.returncode in (0, 1, 2), f"damaged FAT {name}: the tree ends cleanly ({r.returncode})")
        lines = r.stdout.splitlines()
        checker.check(len(lines) == len(set(lines)), f"damaged FAT {name}: each entry listed once")
        if name == "a folder's chain looping back":
            checker.check(lines[-1] == b"damaged", f"damaged FAT {name}: the loop is told")
        for p, content in sorted(files.items())[:6]:
            c = checker.probe_run("cat", path, "0", p, timeout=20)
            checker.check(c.returncode in (0, 1, 2) and (c.returncode != 0 or c.stdout == content),
                          f"damaged FAT {name}: {p} is whole or not read ({c.returncode})")


# The files read back from every damaged copy.
DAMAGE_READS = ("Windows/System32/config/SOFTWARE", "Comp/hive.dat", "many/entry_with_a_long_name_0150.txt",
                "many_runs.hive", "links/target.hive", "sparse.bin")

if __name__ == "__main__":
    sys.exit(main())
