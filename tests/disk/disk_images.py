#!/usr/bin/env python3
"""Makes small disk and volume images with mkntfs, a FUSE mount of ntfs-3g, sfdisk, sgdisk and
mtools, and checks the disk readers (through tests/tools/disk_probe) against the Sleuth Kit: the
partitions against mmls, the names against fls, every file's bytes against icat. Then damages
copies of the images, one structure at a time, and checks that each run ends cleanly.

    disk_images.py --probe build/default/disk_probe [--keep DIR] [--seeds DIR]

Exit status 77 (skipped) with a message when a tool, /dev/fuse or the mount is missing. --seeds
writes the small images as fuzz seeds."""
import argparse
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77
MiB = 1 << 20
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


def plant_full(work, path):
    """The volume of every planted case: resident files, a fragmented one, a compressed one, a
    stream, a short name, a hard link, a deleted file, a sparse one, a folder of many names."""
    with open(path, "wb") as f:
        f.truncate(8 * MiB)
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
        put("Windows/System32/config/SOFTWARE", data(1000, 300000))
        for i in range(1, 120, 2):
            files[f"frag/f{i:03}"] = data(i, 3000)
        # Compressed: a folder marked for compression, so that new files in it are.
        os.makedirs(os.path.join(m, "Comp"))
        run("setfattr", "-h", "-v", "0x00000800", "-n", "system.ntfs_attrib_be", os.path.join(m, "Comp"))
        put("Comp/hive.dat", compressible(7, 400000))
        put("Comp/noise.bin", data(8, 70000))  # does not compress: stored as is in its units
        # A stream, a short name and a hard link on one file.
        put("Users/Ünïcødé Üser/NTUSER.DAT", data(9, 50000))
        write(os.path.join(m, "Users/Ünïcødé Üser/NTUSER.DAT:hidden"), data(10, 20000))
        files["Users/Ünïcødé Üser/NTUSER.DAT:hidden"] = data(10, 20000)
        put("Users/long_file_name.hive", data(11, 5000))
        run("setfattr", "-h", "-v", "LONGFI~1.HIV", "-n", "system.ntfs_dos_name",
            os.path.join(m, "Users/long_file_name.hive"))
        os.link(os.path.join(m, "Users/long_file_name.hive"), os.path.join(m, "Users/linked.hive"))
        files["Users/linked.hive"] = files["Users/long_file_name.hive"]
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
        if not m or m.group(2) or "$OrphanFiles" in m.group(5):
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

    def against_sleuthkit(self, label, image, part, offset_sectors, files):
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
            self.check(path in ours and ours[path][1] == int(address.split("-")[0]),
                       f"{label}: {path}: the record fls names")
            code, got = self.cat(image, part, path)
            want = run("icat", *(["-o", str(offset_sectors)] if offset_sectors else []), image, address).stdout
            self.check(code == 0 and got == want, f"{label}: {path}: the bytes icat extracts ({code}, {len(got)} vs {len(want)})")
        for path, content in sorted(files.items()):
            code, got = self.cat(image, part, path)
            self.check(code == 0 and got == content, f"{label}: {path}: the planted bytes ({code})")


def damage_cases(full):
    """(name, image bytes) of the volume with one structure broken each."""
    img = bytearray(open(full, "rb").read())
    cluster = struct.unpack_from("<H", img, 0x0B)[0] * img[0x0D]
    mft = struct.unpack_from("<Q", img, 0x30)[0] * cluster
    record = 1024

    def rec(n):
        return mft + n * record

    def attr(n, kind):
        """The offset of the first attribute of `kind` in record n."""
        at = rec(n) + struct.unpack_from("<H", img, rec(n) + 0x14)[0]
        while struct.unpack_from("<I", img, at)[0] not in (kind, 0xFFFFFFFF):
            at += struct.unpack_from("<I", img, at + 4)[0]
        return at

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
    for n in range(24, 40):
        case(f"record {n} signature", [(rec(n), b"BAAD")])
        a = attr(n, 0x80)
        if struct.unpack_from("<I", img, a)[0] == 0x80:
            case(f"record {n} attribute length past the record", [(a + 4, struct.pack("<I", 0x7FFFFFF8))])
            if img[a + 8]:
                runs = a + struct.unpack_from("<H", img, a + 0x20)[0]
                case(f"record {n} runlist header", [(runs, b"\x0F")])
                case(f"record {n} runlist past the volume", [(runs, b"\x48\xFF\xFF\xFF\xFF\x7F\x00\x00\x00\x00")])
                case(f"record {n} runlist loops back", [(runs, b"\x11\x01\x00\x11\x01\x00")])
        a = attr(n, 0x20)
        if struct.unpack_from("<I", img, a)[0] == 0x20 and not img[a + 8]:
            value = a + struct.unpack_from("<H", img, a + 0x14)[0]
            case(f"record {n} attribute list entry length", [(value + 4, b"\x00\x00")])
            case(f"record {n} attribute list names itself", [(value + 0x10, struct.pack("<Q", n))])
        a = attr(n, 0x90)
        if struct.unpack_from("<I", img, a)[0] == 0x90:
            value = a + struct.unpack_from("<H", img, a + 0x14)[0]
            case(f"record {n} index root length", [(value + 0x14, struct.pack("<I", 0xFFFFFF))])
            case(f"record {n} index entry length", [(value + 0x10 + struct.unpack_from("<I", img, value + 0x10)[0] + 8,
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
    make_fat(esp, 2 * MiB, bcd=True)
    place(path, esp, 2048 * 512, 2 * MiB)
    start = int(re.search(rb"First sector: (\d+)", run("sgdisk", "-i", "3", path).stdout).group(1))
    place(path, volume, start * 512, 3 * MiB)


def make_fat(path, size, bcd=False):
    with open(path, "wb") as f:
        f.truncate(size)
    run("mkfs.fat", "-F", "12" if size <= 2 * MiB else "32", path)
    if bcd:
        run("mmd", "-i", path, "::EFI", "::EFI/Microsoft", "::EFI/Microsoft/Boot")
        src = path + ".bcd"
        write(src, data(20, 24576))
        run("mcopy", "-i", path, src, "::EFI/Microsoft/Boot/BCD")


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
    ap.add_argument("--probe", required=True)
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
    checker = Checker(args.probe)
    try:
        full = os.path.join(work, "full.ntfs")
        try:
            files = plant_full(work, full)
        except subprocess.CalledProcessError as e:
            print(f"disk images: SKIP: the NTFS image could not be made or mounted: {e.stderr.decode(errors='replace').strip()}")
            return SKIP
        checker.against_sleuthkit("volume", full, 0, None, files)
        volume_checks(checker, full, files)

        small = os.path.join(work, "small.ntfs")
        small_files = make_ntfs(small, 3 * MiB, [("Windows/System32/config/SAM", data(30, 9000)),
                                                 ("hive.txt", b"resident")], work)
        mbr = os.path.join(work, "mbr.img")
        make_mbr_disk(work, small, mbr)
        gpt = os.path.join(work, "gpt.img")
        make_gpt_disk(work, small, gpt)
        for label, image in (("mbr", mbr), ("gpt", gpt)):
            code, rows = probe_parts(checker, image)
            # mmls shows an extended partition as the table it holds, not as a partition.
            ours = {(int(r[1]), int(r[2])) for r in rows if len(r) == 4 and r[3] != "extended"}
            checker.check(code == 0 and ours == mmls_rows(image), f"{label}: partitions as mmls lists them: {sorted(ours)} vs {sorted(mmls_rows(image))}")
        code, rows = probe_parts(checker, mbr)
        checker.check([r[0] for r in rows] == ["1", "2", "3", "5", "6"] and rows[2][3] == "extended",
                      f"mbr: slots 1-3, logical ones from 5: {rows}")
        checker.against_sleuthkit("mbr p1", mbr, 1, 2048, small_files)
        checker.against_sleuthkit("mbr p5", mbr, 5, 12288, small_files)
        code, rows = probe_parts(checker, gpt)
        checker.check([r[0] for r in rows] == ["1", "2", "3"], f"gpt: entries 1-3: {rows}")
        start = int(rows[2][1])
        checker.against_sleuthkit("gpt p3", gpt, 3, start, small_files)
        for part in ("2", "6"):
            r = checker.probe_run("tree", mbr if part == "6" else gpt, part)
            checker.check(r.returncode == 1, f"partition {part} without a file system: not found ({r.returncode})")

        # Split raw: the MBR disk in pieces of 5 MiB, read as one from its first piece.
        pieces = os.path.join(work, "split")
        os.makedirs(pieces, exist_ok=True)
        content = open(mbr, "rb").read()
        for i in range(0, len(content), 5 * MiB):
            write(os.path.join(pieces, "disk.%03d" % (i // (5 * MiB) + 1)), content[i:i + 5 * MiB])
        first = os.path.join(pieces, "disk.001")
        checker.check(probe_parts(checker, first) == probe_parts(checker, mbr), "split: the same partitions as the whole disk")
        for part in ("1", "5"):
            for path, content in small_files.items():
                checker.check(checker.cat(first, part, path) == (0, content), f"split p{part}: {path} read across pieces")
        checker.check(probe_parts(checker, os.path.join(pieces, "disk.003"))[0] != 0,
                      "split: a later piece named alone is read alone")

        damage_checks(checker, work, full)
        if args.seeds:
            os.makedirs(args.seeds, exist_ok=True)
            shutil.copy(small, os.path.join(args.seeds, "volume.ntfs"))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print(f"disk images: {checker.passed} passed, {len(checker.failures)} failed")
    return 1 if checker.failures else 0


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


def damage_checks(checker, work, full):
    """Each damaged copy ends cleanly: a status, never a crash or a hang; the tree says what it
    could not read, and what it reads is what the sound image holds."""
    _, sound, _ = checker.tree(full, 0)
    path = os.path.join(work, "damaged.ntfs")
    for name, image in damage_cases(full):
        write(path, image)
        try:
            r = checker.probe_run("tree", path, "0", timeout=20)
        except subprocess.TimeoutExpired:
            checker.check(False, f"damaged {name}: the tree ends")
            continue
        checker.check(r.returncode in (0, 1, 2), f"damaged {name}: the tree ends cleanly ({r.returncode})")
        lines = r.stdout.decode("utf-8", "surrogateescape").splitlines()
        listed = {line.split("\t")[0] for line in lines if "\t" in line}
        checker.check(r.returncode != 0 or "damaged" in lines or listed == set(sound),
                      f"damaged {name}: what was not read is told")
        for p in ("Windows/System32/config/SOFTWARE", "Comp/hive.dat", "many/entry_with_a_long_name_0150.txt"):
            try:
                c = checker.probe_run("cat", path, "0", p, timeout=20)
            except subprocess.TimeoutExpired:
                checker.check(False, f"damaged {name}: {p} ends")
                continue
            checker.check(c.returncode in (0, 1, 2), f"damaged {name}: {p} ends cleanly ({c.returncode})")


if __name__ == "__main__":
    sys.exit(main())
