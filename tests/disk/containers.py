#!/usr/bin/env python3
"""Makes containers at test time from a small MBR disk (tests/disk/disk_images.py makes it, with
hives in two NTFS partitions) and checks that each reads as the raw disk it holds: the whole disk
byte for byte (through tests/tools/disk_probe), its partitions, and its hives listed by the real
binary as the raw disk's. Then damages copies of their tables, one at a time, and checks that each
run ends cleanly and tells what it could not read.

    containers.py --probe build/default/disk_probe --kestrun build/default/kestrun [--keep DIR]
    containers.py --seeds DIR     only writes the seeds (up to 1 MiB each) of fuzz/container_fuzzer.cc

--emulator runs --kestrun as the Windows build (scripts/wine-run.sh win64), whose listings of
each container are checked against its own of the raw disk.

Makers: qemu-img (Debian qemu-utils) for VHD, ewfacquire (Debian ewf-tools) for E01; a
differencing VHD is written here. A container whose maker is missing is skipped with a message;
exit status 77 when nothing could be made."""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import disk_images  # noqa: E402

SKIP = 77
MiB = 1 << 20
HIVES = [(1, "Windows/System32/config/SAM"), (5, "Windows/System32/config/SAM")]


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, **kw)


def make_disk(work):
    """The MBR disk of the disk image tests, its partition 6 (no file system) filled with noise so
    that an E01 of it needs several segments and holds chunks stored as they are."""
    small = os.path.join(work, "small.ntfs")
    disk_images.make_ntfs(small, 3 * MiB, [("Windows/System32/config/SAM", disk_images.SAMPLE),
                                           ("hive.txt", b"resident")], work)
    raw = os.path.join(work, "disk.raw")
    disk_images.make_mbr_disk(work, small, raw)
    with open(raw, "r+b") as f:
        f.seek(20480 * 512)
        f.write(random.Random(5).randbytes(MiB))
    return raw


def make_ewf(raw, base):
    run("ewfacquire", "-u", "-q", "-t", base, "-S", str(MiB), "-c", "deflate:fast", "-f", "encase6",
        "-C", "case", "-D", "disk", "-e", "examiner", "-E", "1", "-N", "notes", raw, stdin=subprocess.DEVNULL)
    return base + ".E01"


def make_qemu(raw, path, fmt, options):
    flags = ["-c"] if options == "-c" else ["-o", options]
    run("qemu-img", "convert", "-f", "raw", "-O", fmt, *flags, raw, path)
    return path


def make_vmdk_snapshot(work):
    """A VMDK snapshot over sparse.vmdk (its parentFileNameHint) with 64 KiB of its own."""
    run("qemu-img", "create", "-q", "-f", "vmdk", "-b", "sparse.vmdk", "-F", "vmdk", "snapshot.vmdk", cwd=work)
    run("qemu-io", "-c", "write -P 0x3c 10M 64k", "snapshot.vmdk", cwd=work)
    run("qemu-img", "convert", "-O", "raw", "snapshot.vmdk", "snapshot.raw", cwd=work)
    return os.path.join(work, "snapshot.vmdk"), open(os.path.join(work, "snapshot.raw"), "rb").read()


def make_qcow2_child(work):
    """A QCOW2 over base.qcow2 (named as it lies beside it) with 64 KiB of its own in partition 6;
    returns its path and the disk qemu-img reads from it."""
    run("qemu-img", "create", "-q", "-f", "qcow2", "-b", "base.qcow2", "-F", "qcow2", "child.qcow2", cwd=work)
    run("qemu-io", "-c", "write -P 0x5a 10M 64k", "child.qcow2", cwd=work)
    run("qemu-img", "convert", "-O", "raw", "child.qcow2", "child.raw", cwd=work)
    return os.path.join(work, "child.qcow2"), open(os.path.join(work, "child.raw"), "rb").read()


# The sectors a differencing child holds of its own, with new bytes: in the gap before partition 1
# (block 0) and in the noise of partition 6 (block 5, up to its last sector), where no file system
# sees them.
CHILD_SECTORS = [1, 2047, 20480, 20481, 20600, 22527]


def make_differencing(work, raw, parent):
    """A differencing VHD over `parent` (a dynamic VHD beside it), named by a relative locator;
    returns its path and the disk it must read as."""
    child = os.path.join(work, "child.vhd")
    pf = open(parent, "rb").read()
    footer = bytearray(pf[-512:])
    size = struct.unpack_from(">Q", footer, 48)[0]
    block = 2 * MiB
    entries = (size + block - 1) // block
    bat_bytes = (entries * 4 + 511) // 512 * 512
    locator_at = 512 + 1024 + bat_bytes
    name = ".\\parent.vhd".encode("utf-16-le")
    blocks_at = locator_at + 512
    expected = bytearray(open(raw, "rb").read())
    rnd = random.Random(9)
    own = {}
    for s in CHILD_SECTORS:
        own.setdefault(s * 512 // block, []).append(s)
    bat = [0xFFFFFFFF] * entries
    body = bytearray()
    for b in sorted(own):
        bat[b] = (blocks_at + len(body)) // 512
        bitmap = bytearray(512)
        data = bytearray(expected[b * block:(b + 1) * block])
        for s in own[b]:
            i = s - b * block // 512
            bitmap[i // 8] |= 0x80 >> (i % 8)
            sector = rnd.randbytes(512)
            data[i * 512:(i + 1) * 512] = sector
            expected[s * 512:(s + 1) * 512] = sector
        body += bitmap + data
    footer[16:24] = struct.pack(">Q", 512)
    footer[60:64] = struct.pack(">I", 4)
    header = bytearray(1024)
    header[0:8] = b"cxsparse"
    header[8:16] = b"\xff" * 8
    struct.pack_into(">QIII", header, 16, 1536, 0x00010000, entries, block)
    header[40:56] = pf[-512 + 68:-512 + 84]  # the parent's unique id
    header[64:64 + 20] = "parent.vhd".encode("utf-16-be")
    header[576:600] = b"W2ru" + struct.pack(">IIIQ", 1, len(name), 0, locator_at)
    with open(child, "wb") as f:
        f.write(footer + header + b"".join(struct.pack(">I", e) for e in bat).ljust(bat_bytes, b"\0"))
        f.write(name.ljust(512, b"\0") + body + footer)
    shutil.copy(parent, os.path.join(work, "parent.vhd"))
    return child, bytes(expected)


class Checks(disk_images.Checker):
    def same_disk(self, label, path, raw_bytes, raw):
        r = self.probe_run("raw", path)
        self.check(r.returncode == 0 and r.stdout == raw_bytes,
                   f"{label}: reads as the raw disk ({r.returncode}, {len(r.stdout)} of {len(raw_bytes)} bytes, "
                   f"{r.stderr[-200:]!r})")
        # Long reads too, which a compressed container inflates on several threads.
        r = self.probe_run("raw", path, str(5 * MiB + 3))
        self.check(r.returncode == 0 and r.stdout == raw_bytes, f"{label}: reads as the raw disk in long reads ({r.returncode})")
        self.check(disk_images.probe_parts(self, path) == disk_images.probe_parts(self, raw),
                   f"{label}: the partitions of the raw disk")

    def same_inventory(self, label, kestrun, path, raw):
        """"/h CONTAINER /i" (and "/i /j" but its digests' file names) lists what the raw disk does."""
        for extra in ([], ["/j"]):
            ours = subprocess.run([kestrun, "/h", path, "/i", *extra], capture_output=True)
            want = subprocess.run([kestrun, "/h", raw, "/i", *extra], capture_output=True)
            name = disk_images.json_text(path) if extra else path.encode()
            want_out = want.stdout.replace(disk_images.json_text(raw) if extra else raw.encode(), name)
            self.check((ours.stdout, ours.stderr) == (want_out, want.stderr) and ours.stdout,
                       f"{label}: /h CONTAINER /i {' '.join(extra)} as the raw disk's ({ours.stderr[-200:]!r})")

    def same_hives(self, label, kestrun, path, raw):
        for part, hive in HIVES:
            for extra in ([], ["/j"]):
                ours = subprocess.run([kestrun, "/h", f"{path}#p{part}/{hive}", "\\", "/s", *extra], capture_output=True)
                want = subprocess.run([kestrun, "/h", f"{raw}#p{part}/{hive}", "\\", "/s", *extra], capture_output=True)
                if extra:
                    want.stdout = want.stdout.replace(disk_images.json_text(os.path.abspath(raw)),
                                                      disk_images.json_text(os.path.abspath(path)))
                self.check(ours.returncode == 0 and (ours.stdout, ours.stderr) == (want.stdout, want.stderr),
                           f"{label}: kestrun /h ...#p{part}/{hive} /s {' '.join(extra)} lists as the raw disk's "
                           f"({ours.returncode}, {ours.stderr[-200:]!r})")


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def vhdx_with_log(src, dst):
    """A copy whose headers both name a log, with their checksums made again."""
    b = bytearray(open(src, "rb").read())
    for at in (64 * 1024, 128 * 1024):
        b[at + 48:at + 64] = bytes(range(1, 17))
        b[at + 4:at + 8] = b"\0\0\0\0"
        b[at + 4:at + 8] = struct.pack("<I", crc32c(b[at:at + 4096]))
    with open(dst, "wb") as f:
        f.write(b)


def vhdx_bat(b):
    """The BAT's offset, from the first region table."""
    table = 192 * 1024
    for i in range(struct.unpack_from("<I", b, table + 8)[0]):
        e = table + 16 + 32 * i
        if b[e:e + 16] == bytes.fromhex("6677c22d23f600429d64115e9bfd4a08"):
            return struct.unpack_from("<Q", b, e + 16)[0]
    raise ValueError("no BAT")


def ewf_sections(path):
    """(type, offset, size) of each section of an E01 segment."""
    b = open(path, "rb").read()
    at, out = 13, []
    while at + 76 <= len(b):
        kind = b[at:at + 16].rstrip(b"\0").decode()
        nxt, size = struct.unpack_from("<QQ", b, at + 16)
        out.append((kind, at, size))
        if kind in ("next", "done") or nxt <= at:
            break
        at = nxt
    return out


def patched(src, dst, edits):
    b = bytearray(open(src, "rb").read())
    for at, value in edits:
        b[at:at + len(value)] = value
    with open(dst, "wb") as f:
        f.write(b)


def damage_cases(work, made):
    """(name, path, what must be told) of damaged copies: 'damaged' on the partition listing or a
    failed read of the whole disk, or the missing parent's path."""
    cases = []
    if "e01" in made:
        first = made["e01"]
        folder = os.path.join(work, "ewf-damaged")
        tables = [(k, at) for k, at, _ in ewf_sections(first) if k in ("table", "table2")]
        entry = lambda at, i: at + 76 + 24 + 4 * i  # noqa: E731
        b = open(first, "rb").read()
        chunk0 = struct.unpack_from("<Q", b, tables[0][1] + 76 + 8)[0] + (struct.unpack_from("<I", b, entry(tables[0][1], 0))[0] & 0x7FFFFFFF)
        for name, edits in (
                ("E01 chunk offset past the segment in table and table2",
                 [(entry(at, 3), struct.pack("<I", 0x7FFFFF00)) for _, at in tables]),
                ("E01 chunk offset in table only (table2 reads)", [(entry(tables[0][1], 3), struct.pack("<I", 0x7FFFFF00))]),
                ("E01 table header broken in table and table2", [(at + 76 + 20, b"\0\0\0\0") for _, at in tables]),
                ("E01 section that names itself next", [(tables[0][1] + 16, struct.pack("<Q", tables[0][1]))]),
                ("E01 first chunk's bytes broken", [(chunk0 + 20, b"\xff" * 16)])):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            for seg in sorted(os.listdir(os.path.dirname(first))):
                if seg.startswith("ewf.E"):
                    shutil.copy(os.path.join(os.path.dirname(first), seg), os.path.join(folder, seg))
            path = os.path.join(folder, "ewf.E01")
            patched(first, path, edits)
            cases.append((name, path, "damaged" if "table2 reads" not in name else None))
            # Each case runs before the next overwrites the folder.
            yield cases.pop()
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for seg in os.listdir(os.path.dirname(first)):
            if seg.startswith("ewf.E") and seg != "ewf.E02":
                shutil.copy(os.path.join(os.path.dirname(first), seg), os.path.join(folder, seg))
        yield ("E01 second segment missing", os.path.join(folder, "ewf.E01"), "damaged")
    if "vhd dynamic" in made:
        src = made["vhd dynamic"]
        b = open(src, "rb").read()
        bat = struct.unpack_from(">Q", b, 512 + 16)[0]
        entries = struct.unpack_from(">I", b, 512 + 28)[0]
        # The last block in use holds partition 6, which no hive needs.
        used = max(i for i in range(entries) if struct.unpack_from(">I", b, bat + 4 * i)[0] != 0xFFFFFFFF)
        for name, edits in (("VHD BAT entry past the end", [(bat + 4 * used, struct.pack(">I", 0x7FFFFFF0))]),
                            ("VHD BAT larger than the file", [(512 + 28, struct.pack(">I", 0x3FFFFFFF))]),
                            ("VHD BAT offset past the end", [(512 + 16, struct.pack(">Q", 1 << 50))]),
                            ("VHD block size zero", [(512 + 32, struct.pack(">I", 0))])):
            path = os.path.join(work, "damaged.vhd")
            patched(src, path, edits)
            yield (name, path, "damaged")
    if "qcow2 compressed" in made:
        src = made["qcow2 compressed"]
        b = open(src, "rb").read()
        l1 = struct.unpack_from(">Q", b, 40)[0]
        l2 = struct.unpack_from(">Q", b, l1)[0] & 0x00FFFFFFFFFFFE00
        for name, edits in (("QCOW2 L1 entry past the end", [(l1, struct.pack(">Q", 0x80000000_00000000 | 1 << 50))]),
                            ("QCOW2 L2 entry past the end", [(l2, struct.pack(">Q", 0x80000000_00000000 | 1 << 50))]),
                            ("QCOW2 compressed cluster broken", [(struct.unpack_from(">Q", b, l2)[0] & ((1 << 54) - 1), b"\xff" * 16)]),
                            ("QCOW2 L1 table past the end", [(40, struct.pack(">Q", 1 << 50))]),
                            ("QCOW2 cluster bits", [(20, struct.pack(">I", 40))])):
            path = os.path.join(work, "damaged.qcow2")
            patched(src, path, edits)
            yield (name, path, "damaged")
    for label in ("vmdk sparse", "vmdk stream-optimised"):
        if label not in made:
            continue
        src = made[label]
        b = open(src, "rb").read()
        header = len(b) - 1024 if struct.unpack_from("<Q", b, 56)[0] == (1 << 64) - 1 else 0
        gd = struct.unpack_from("<Q", b, header + 56)[0] * 512
        gt = struct.unpack_from("<I", b, gd)[0] * 512
        first = next(at for at in range(gt, gt + 2048, 4) if struct.unpack_from("<I", b, at)[0] > 1)
        for name, edits in ((f"{label}: grain directory names itself", [(gd, struct.pack("<I", gd // 512))]),
                            (f"{label}: grain table entry on the directory", [(first, struct.pack("<I", gd // 512))]),
                            (f"{label}: grain table past the end", [(gd, struct.pack("<I", 0x7FFFFFF0))]),
                            (f"{label}: grain past the end", [(first, struct.pack("<I", 0x7FFFFFF0))]),
                            (f"{label}: grain directory past the end", [(header + 56, struct.pack("<Q", 1 << 40))])):
            path = os.path.join(work, "damaged.vmdk")
            patched(src, path, edits)
            yield (name, path, "damaged")
    if "vmdk snapshot" in made:
        os.rename(os.path.join(work, "sparse.vmdk"), os.path.join(work, "sparse.moved"))
        yield ("VMDK snapshot without its parent", made["vmdk snapshot"], "parent not found: sparse.vmdk")
    if "vhdx" in made:
        src = made["vhdx"]
        b = open(src, "rb").read()
        bat = vhdx_bat(b)
        last = max(i for i in range(6) if struct.unpack_from("<Q", b, bat + 8 * i)[0] & 7 == 6)
        for name, edits in (("VHDX BAT entry past the end", [(bat + 8 * last, struct.pack("<Q", (1 << 40) | 6))]),
                            ("VHDX both headers torn", [(64 * 1024 + 20, b"\xff"), (128 * 1024 + 20, b"\xff")]),
                            ("VHDX both region tables torn", [(192 * 1024 + 20, b"\xff"), (256 * 1024 + 20, b"\xff")]),
                            ("VHDX first header torn (the second reads)", [(64 * 1024 + 20, b"\xff")])):
            path = os.path.join(work, "damaged.vhdx")
            patched(src, path, edits)
            yield (name, path, None if "second reads" in name else "damaged")
        path = os.path.join(work, "log.vhdx")
        vhdx_with_log(src, path)
        yield ("VHDX with a log to replay", path, "log")
    if "qcow2 child" in made:
        os.rename(os.path.join(work, "base.qcow2"), os.path.join(work, "base.moved"))
        yield ("QCOW2 child without its backing file", made["qcow2 child"], "parent not found: base.qcow2")
    if "vhd differencing" in made:
        os.rename(os.path.join(work, "parent.vhd"), os.path.join(work, "parent.moved"))
        yield ("VHD differencing without its parent", made["vhd differencing"], "parent not found: .\\parent.vhd")


def damage_checks(checker, kestrun, work, made, sound, raw):
    for name, path, told in damage_cases(work, made):
        try:
            parts = checker.probe_run("parts", path, timeout=30)
            whole = checker.probe_run("raw", path, timeout=30)
            hive = subprocess.run([kestrun, "/h", f"{path}#p1/{HIVES[0][1]}", "\\", "/s"], capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            checker.check(False, f"{name}: ends")
            continue
        checker.check(all(r.returncode in (0, 1, 2) for r in (parts, whole)) and hive.returncode >= 0,
                      f"{name}: ends cleanly ({parts.returncode}, {whole.returncode}, {hive.returncode})")
        text = parts.stdout.decode(errors="replace") + parts.stderr.decode(errors="replace")
        # What kestrun tells: a hive the damage does not reach lists whole after the notice; a
        # missing parent is named, and nothing is listed.
        if name == "VHD BAT entry past the end":
            want = subprocess.run([kestrun, "/h", f"{raw}#p1/{HIVES[0][1]}", "\\", "/s"], capture_output=True)
            checker.check((hive.returncode, hive.stdout, hive.stderr) ==
                          (0, want.stdout, f"{path} - Parts of the container could not be read.\n".encode()),
                          f"{name}: the hive lists whole after the notice ({hive.returncode}, {hive.stderr[-200:]!r})")
        if told is not None and told.startswith("parent not found: "):
            parent = told[len("parent not found: "):]
            checker.check(hive.stdout == b"" and
                          hive.stderr == f"{path} - The parent disk was not found: {parent}\n".encode(),
                          f"{name}: kestrun names the parent ({hive.returncode}, {hive.stderr[-200:]!r})")
        if told == "log":
            checker.check(whole.stdout == b"" and hive.stdout == b"" and hive.stderr ==
                          f"{path} - The virtual disk's log holds writes that are not in place, so it is not read; "
                          f"attach it once in Windows to apply them.\n".encode(),
                          f"{name}: refused, and kestrun says why ({hive.stderr[-200:]!r})")
        elif told is None:
            checker.check(whole.returncode == 0 and whole.stdout == sound, f"{name}: reads whole")
        elif told == "damaged":
            checker.check("damaged" in text or parts.returncode != 0,
                          f"{name}: tells that parts could not be read ({text[-200:]!r})")
            checker.check(whole.returncode != 0 or whole.stdout == sound, f"{name}: reads whole or not at all")
        else:
            checker.check(told in text, f"{name}: names its parent ({text[-200:]!r})")
            checker.check(whole.returncode != 0, f"{name}: the disk is not read without its parent")


def write_seeds(work, out):
    """Small containers of every kind of a 768 KiB disk (an MBR, runs of repeated bytes that
    compress, noise that does not), each cut to 1 MiB: a VHDX is larger, its start still a seed."""
    raw = os.path.join(work, "seed.raw")
    rnd = random.Random(3)
    disk = bytearray(768 * 1024)
    disk[446:462] = struct.pack("<B3sB3sII", 0x80, b"", 7, b"", 1, 1535)
    disk[510:512] = b"\x55\xaa"
    for at in range(4096, len(disk) // 2, 4096):
        disk[at:at + 4096] = bytes([rnd.randrange(4)]) * 4096
    disk[len(disk) // 2:] = rnd.randbytes(len(disk) // 2)
    disk_images.write(raw, bytes(disk))
    os.makedirs(out, exist_ok=True)
    makers = []
    if shutil.which("qemu-img"):
        makers += [("seed.vhd", ["vpc", "subformat=dynamic,force_size=on"]), ("fixed.vhd", ["vpc", "subformat=fixed,force_size=on"]),
                   ("seed.vhdx", ["vhdx", "block_size=1M"]), ("seed.qcow2", ["qcow2", "cluster_size=4096"]),
                   ("compressed.qcow2", ["qcow2", "-c"]), ("seed.vmdk", ["vmdk", "subformat=monolithicSparse"]),
                   ("stream.vmdk", ["vmdk", "subformat=streamOptimized"])]
    for name, (fmt, options) in makers:
        if options == "-c":
            run("qemu-img", "convert", "-f", "raw", "-O", fmt, "-c", "-o", "cluster_size=4096", raw, os.path.join(work, name))
        else:
            make_qemu(raw, os.path.join(work, name), fmt, options)
    if shutil.which("ewfacquire"):
        make_ewf(raw, os.path.join(work, "seed"))
        makers.append(("seed.E01", None))
    with zipfile.ZipFile(os.path.join(work, "seed.zip"), "w", allowZip64=True) as z:
        z.write(os.path.join(disk_images.FIXTURES, "sample.hiv"), "C/Windows/System32/config/SOFTWARE",
                compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("C/Windows/System32/config/SOFTWARE.LOG1", b"log", compress_type=zipfile.ZIP_STORED)
        with z.open("big/hive.dat", "w", force_zip64=True) as f:
            f.write(disk_images.REGFILE)
    makers.append(("seed.zip", None))
    for name, _ in makers:
        disk_images.write(os.path.join(out, name), open(os.path.join(work, name), "rb").read()[:MiB])


def zip_checks(checker, kestrun, work):
    """Members of ZIP archives (stored, deflated, ZIP64) list as their files do, found in any case
    with either separator; damaged archives end cleanly, with the notice."""
    fixtures = disk_images.FIXTURES
    sample, regfile = os.path.join(fixtures, "sample.hiv"), os.path.join(fixtures, "regfile.hiv")
    archive = os.path.join(work, "triage.zip")
    with zipfile.ZipFile(archive, "w") as z:
        z.write(sample, "C/Windows/System32/config/SOFTWARE", compress_type=zipfile.ZIP_DEFLATED)
        z.write(regfile, "C/Users/Ünïcødé/NTUSER.DAT", compress_type=zipfile.ZIP_STORED)
        z.writestr("C/Windows/System32/config/SOFTWARE.LOG1", b"", compress_type=zipfile.ZIP_STORED)
    big = os.path.join(work, "zip64.zip")
    with zipfile.ZipFile(big, "w", allowZip64=True) as z:
        with z.open("hive.dat", "w", force_zip64=True) as f:
            f.write(open(regfile, "rb").read())
    for named, file in ((f"{archive}#C/Windows/System32/config/SOFTWARE", sample),
                        (f"{archive}#c\\windows\\system32\\CONFIG\\software", sample),
                        (f"{archive}#C/Users/Ünïcødé/NTUSER.DAT", regfile), (f"{big}#hive.dat", regfile)):
        for extra in ([], ["/j"], ["/u"]):
            ours = subprocess.run([kestrun, "/h", named, "\\", "/s", *extra], capture_output=True)
            want = subprocess.run([kestrun, "/h", file, "\\", "/s", *extra], capture_output=True)
            if extra == ["/j"]:
                want.stdout = want.stdout.replace(disk_images.json_text(os.path.abspath(file)),
                                                  disk_images.json_text(os.path.abspath(named)))
            checker.check((ours.stdout, ours.stderr) == (want.stdout, want.stderr),
                          f"zip: kestrun /h {named} /s {' '.join(extra)} lists as the file ({ours.stderr[-200:]!r})")
    # An archive searched as an evidence folder is: the same inventory and mounts as the folder.
    tree = os.path.abspath(os.path.join(work, "tree"))
    shutil.copytree(os.path.join(fixtures, "evidence"), os.path.join(tree, "evidence"))
    triage = os.path.join(work, "evidence.zip")
    with zipfile.ZipFile(triage, "w") as z:
        for name in sorted(os.listdir(os.path.join(tree, "evidence"))):
            z.write(os.path.join(tree, "evidence", name), f"evidence/{name}", compress_type=zipfile.ZIP_DEFLATED)
    for args in (["/i"], ["/i", "/j"], ["HKLM", "/s"], ["HKU", "/s", "/j"]):
        ours = subprocess.run([kestrun, "/h", triage, *args], capture_output=True)
        want = subprocess.run([kestrun, "/h", tree, *args], capture_output=True)
        folder = tree + "/"
        if "/j" in args:
            want_out = want.stdout.replace(disk_images.json_text(folder), disk_images.json_text(triage + "#"))
        else:
            want_out = want.stdout.replace(folder.encode(), (triage + "#").encode())
        checker.check(ours.stdout and (ours.stdout, ours.stderr) == (want_out, want.stderr),
                      f"zip: /h ARCHIVE {' '.join(args)} as the folder ({ours.stderr[-200:]!r})")
    gone = subprocess.run([kestrun, "/h", f"{archive}#C/nothing", "\\"], capture_output=True)
    checker.check(gone.stderr == f"{archive}#C/nothing - File was not found.\n".encode(), f"zip: no such member ({gone.stderr!r})")
    b = open(archive, "rb").read()
    directory = b.index(b"PK\x01\x02")
    end = b.rindex(b"PK\x05\x06")
    for name, edits in (("member size past the end", [(directory + 20, struct.pack("<I", 0x7FFFFFF0))]),
                        ("local header past the end", [(directory + 42, struct.pack("<I", 0x7FFFFFF0))]),
                        ("deflated bytes broken", [(b.index(b"SOFTWARE") + 8 + 40, b"\xff" * 32)]),
                        ("directory past the end", [(end + 16, struct.pack("<I", 0x7FFFFFF0))]),
                        ("directory counts more members", [(end + 8, b"\x09\x00\x09\x00")])):
        path = os.path.join(work, "damaged.zip")
        patched(archive, path, edits)
        r = subprocess.run([kestrun, "/h", f"{path}#C/Windows/System32/config/SOFTWARE", "\\", "/s"], capture_output=True,
                           timeout=30)
        # A member the damage does not reach lists whole after the notice.
        whole = name == "directory counts more members"
        want = subprocess.run([kestrun, "/h", sample, "\\", "/s"], capture_output=True).stdout if whole else b""
        checker.check(r.stdout == want and r.stderr == f"{path} - Parts of the container could not be read.\n".encode(),
                      f"zip: {name}: ends with the notice ({r.stderr[-200:]!r})")


def windows_checks(checker, kestrun, work, made, raw):
    """The Windows build (under Wine) lists each container's hives as it lists the raw disk's, and
    names a missing parent as the native build does."""
    def win(path):
        return "Z:" + path.replace("/", "\\")

    def listing(named):
        r = subprocess.run([*kestrun, "/h", named, "\\", "/s"], capture_output=True, timeout=300)
        return r.stdout, r.stderr

    want = {part: listing(f"{win(raw)}#p{part}\\{hive}") for part, hive in HIVES}
    for label, path in sorted(made.items()):
        for part, hive in HIVES:
            got = listing(f"{win(path)}#p{part}\\{hive}")
            checker.check(got == want[part] and got[0], f"windows: {label}: #p{part} lists as the raw disk's ({got[1][-200:]!r})")
    if "vhd differencing" in made:
        os.rename(os.path.join(work, "parent.vhd"), os.path.join(work, "parent.moved"))
        child = win(made["vhd differencing"])
        got = listing(f"{child}#p1\\{HIVES[0][1]}")
        checker.check(got == (b"", f"{child} - The parent disk was not found: .\\parent.vhd\r\n".encode()),
                      f"windows: a missing parent is named ({got[1][-200:]!r})")
    fixtures = disk_images.FIXTURES
    archive = os.path.join(work, "win.zip")
    with zipfile.ZipFile(archive, "w") as z:
        z.write(os.path.join(fixtures, "sample.hiv"), "C/Windows/System32/config/SOFTWARE", compress_type=zipfile.ZIP_DEFLATED)
    got = listing(f"{win(archive)}#C\\Windows\\System32\\config\\SOFTWARE")
    checker.check(got == listing(win(os.path.join(fixtures, "sample.hiv"))), "windows: a ZIP member lists as its file")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe")
    ap.add_argument("--kestrun")
    ap.add_argument("--emulator", nargs="*", default=[],
                    help="the command that runs --kestrun, the Windows build (scripts/wine-run.sh win64): only "
                         "its listings are checked, against its own of the raw disk")
    ap.add_argument("--keep")
    ap.add_argument("--seeds")
    args = ap.parse_args()
    if args.seeds:
        work = tempfile.mkdtemp(prefix="kestrun_container_seeds_")
        try:
            write_seeds(work, args.seeds)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return 0
    work = args.keep or tempfile.mkdtemp(prefix="kestrun_containers_")
    os.makedirs(work, exist_ok=True)
    checker = Checks(args.probe)
    if not args.emulator:
        zip_checks(checker, args.kestrun, work)
    missing = [t for t in disk_images.TOOLS if shutil.which(t) is None]
    if missing or not os.path.exists("/dev/fuse"):
        print(f"containers: SKIP the disk containers: the raw disk cannot be made here "
              f"(missing {' '.join(missing) or '/dev/fuse'})")
        print(f"containers: {checker.passed} passed, {len(checker.failures)} failed, 1 skipped")
        return 1 if checker.failures else 0
    try:
        try:
            raw = make_disk(work)
        except subprocess.CalledProcessError as e:
            print(f"containers: SKIP: the raw disk could not be made: {e.stderr.decode(errors='replace').strip()}")
            return SKIP
        raw_bytes = open(raw, "rb").read()
        makers = [("e01", "ewfacquire", lambda: make_ewf(raw, os.path.join(work, "ewf"))),
                  ("vhd fixed", "qemu-img", lambda: make_qemu(raw, os.path.join(work, "fixed.vhd"), "vpc",
                                                              "subformat=fixed,force_size=on")),
                  ("vhd dynamic", "qemu-img", lambda: make_qemu(raw, os.path.join(work, "dynamic.vhd"), "vpc",
                                                                "subformat=dynamic,force_size=on")),
                  ("qcow2 compressed", "qemu-img", lambda: make_qemu(raw, os.path.join(work, "base.qcow2"), "qcow2",
                                                                     "-c")),
                  ("qcow2 version 2", "qemu-img", lambda: make_qemu(raw, os.path.join(work, "v2.qcow2"), "qcow2",
                                                                    "compat=0.10")),
                  ("vhdx", "qemu-img", lambda: make_qemu(raw, os.path.join(work, "disk.vhdx"), "vhdx", "subformat=dynamic")),
                  ("vhdx blocks of 1 MiB", "qemu-img",
                   lambda: make_qemu(raw, os.path.join(work, "small-blocks.vhdx"), "vhdx", "block_size=1M")),
                  ("vmdk sparse", "qemu-img", lambda: make_qemu(raw, os.path.join(work, "sparse.vmdk"), "vmdk",
                                                                "subformat=monolithicSparse")),
                  ("vmdk stream-optimised", "qemu-img", lambda: make_qemu(raw, os.path.join(work, "stream.vmdk"), "vmdk",
                                                                          "subformat=streamOptimized")),
                  ("vmdk descriptor, sparse extents", "qemu-img",
                   lambda: make_qemu(raw, os.path.join(work, "split.vmdk"), "vmdk", "subformat=twoGbMaxExtentSparse")),
                  ("vmdk descriptor, flat extent", "qemu-img",
                   lambda: make_qemu(raw, os.path.join(work, "flat.vmdk"), "vmdk", "subformat=monolithicFlat"))]
        made = {}
        for label, tool, make in makers:
            if shutil.which(tool) is None:
                print(f"containers: {label}: SKIP: {tool} is missing (scripts/install-deps.sh installs it)")
                continue
            made[label] = make()
            if args.emulator:
                continue
            checker.same_disk(label, made[label], raw_bytes, raw)
            checker.same_hives(label, args.kestrun, made[label], raw)
            checker.same_inventory(label, args.kestrun, made[label], raw)
        if args.emulator:
            if "vhd dynamic" in made:
                made["vhd differencing"] = make_differencing(work, raw, made["vhd dynamic"])[0]
            if not made:
                print("containers: SKIP: no container could be made (qemu-img and ewfacquire are missing)")
                return SKIP
            windows_checks(checker, [*args.emulator, args.kestrun], work, made, raw)
            print(f"containers: {checker.passed} passed, {len(checker.failures)} failed")
            return 1 if checker.failures else 0
        if "e01" in made:
            segments = [n for n in os.listdir(work) if n.startswith("ewf.E")]
            checker.check(len(segments) > 1, f"e01: made in several segments ({segments})")
        if "vhd dynamic" in made:
            child, expected = make_differencing(work, raw, made["vhd dynamic"])
            made["vhd differencing"] = child
            r = checker.probe_run("raw", child)
            checker.check(r.returncode == 0 and r.stdout == expected,
                          f"vhd differencing: its own sectors over its parent's ({r.returncode}, {r.stderr[-200:]!r})")
            checker.same_hives("vhd differencing", args.kestrun, child, raw)
        if "qcow2 compressed" in made and shutil.which("qemu-io"):
            child, expected = make_qcow2_child(work)
            made["qcow2 child"] = child
            r = checker.probe_run("raw", child)
            checker.check(r.returncode == 0 and r.stdout == expected,
                          f"qcow2 child: its own clusters over its backing file's ({r.returncode}, {r.stderr[-200:]!r})")
            checker.same_hives("qcow2 child", args.kestrun, child, raw)
        if "vmdk sparse" in made and shutil.which("qemu-io"):
            child, expected = make_vmdk_snapshot(work)
            made["vmdk snapshot"] = child
            r = checker.probe_run("raw", child)
            checker.check(r.returncode == 0 and r.stdout == expected,
                          f"vmdk snapshot: its own grains over its parent's ({r.returncode}, {r.stderr[-200:]!r})")
            checker.same_hives("vmdk snapshot", args.kestrun, child, raw)
        if not made:
            print("containers: SKIP: no container could be made (qemu-img and ewfacquire are missing)")
            return SKIP
        damage_checks(checker, args.kestrun, work, made, raw_bytes, raw)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print(f"containers: {checker.passed} passed, {len(checker.failures)} failed")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
