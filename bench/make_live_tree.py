#!/usr/bin/env python3
"""Writes a large .reg file for the live-registry benchmark: HKEY_CURRENT_USER\\Software\\KestrunBench
with `groups` x 40 x 25 keys below it (three levels; 41 groups give 41,000 leaf keys), each key
with a string, a number and a 64-byte binary value. The same arguments always give the same
file. UTF-16LE with a byte-order mark and CR LF, as regedit writes it.

    bench/make_live_tree.py out.reg [groups]"""
import sys

ROOT = r"HKEY_CURRENT_USER\Software\KestrunBench"


def key_lines(path, n):
    data = ",".join(f"{(n * 7 + i) % 256:02x}" for i in range(64))
    return [f"[{path}]",
            f'"Name"="value {n} of the benchmark tree"',
            f'"Number"=dword:{n * 2654435761 % 2**32:08x}',
            # One line, which reg import reads as well as regedit's wrapped form.
            f'"Blob"=hex:{data}',
            ""]


def main():
    out = sys.argv[1]
    groups = int(sys.argv[2]) if len(sys.argv) > 2 else 41
    lines = ["Windows Registry Editor Version 5.00", ""]
    n = 0
    lines += key_lines(ROOT, n)
    for a in range(groups):
        n += 1
        lines += key_lines(f"{ROOT}\\Group{a:03d}", n)
        for b in range(40):
            n += 1
            lines += key_lines(f"{ROOT}\\Group{a:03d}\\Set{b:02d}", n)
            for c in range(25):
                n += 1
                lines += key_lines(f"{ROOT}\\Group{a:03d}\\Set{b:02d}\\Item{c:02d}", n)
    with open(out, "wb") as f:
        f.write(b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
    print(n + 1)


if __name__ == "__main__":
    main()
