#!/usr/bin/env python3
"""Writes wine_tree.reg: the test tree under HKEY_CURRENT_USER\\Software\\KestrunTest that the
Wine end-to-end tests import with `reg import` (every value type, nested and empty keys, default
values, non-ASCII names, a long binary value). The file is UTF-16LE with a byte-order mark and
CR LF, as regedit writes it; Wine's reg reads a BOM-less file in the ANSI code page, which would
spoil the non-ASCII names. Run it after editing the tree below and commit both files."""
import os

ROOT = r"HKEY_CURRENT_USER\Software\KestrunTest"


def utf16z(*texts):
    return b"".join(t.encode("utf-16-le") + b"\0\0" for t in texts)


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def sz(text):
    return quoted(text)


def dword(number):
    return f"dword:{number:08x}"


def raw(type_number, data):
    """hex(N): data as regedit writes it, wrapped with backslash continuations."""
    head = "hex:" if type_number == 3 else f"hex({type_number:x}):"
    return head, data


TREE = [
    (ROOT, [
        (None, sz("Default text")),
        ("String", sz("Hello, world")),
        ("Empty string", sz("")),
        ("Expand", raw(2, utf16z(r"%SystemRoot%\system32"))),
        ("Multi", raw(7, utf16z("one", "two", ""))),
        ("EmptyMulti", raw(7, b"\0\0")),
        ("Dword", dword(42)),
        ("DwordMax", dword(0xFFFFFFFF)),
        ("DwordShort", raw(4, bytes([0x07]))),  # shorter than its type
        ("DwordBigEndian", raw(5, bytes([0x00, 0x00, 0x01, 0x02]))),
        ("Qword", raw(0xB, (0x0123456789ABCDEF).to_bytes(8, "little"))),
        ("Binary", raw(3, bytes([0xDE, 0xAD, 0xBE, 0xEF]))),
        ("EmptyBinary", raw(3, b"")),
        ("None", raw(0, bytes([0x01, 0x02]))),
        ("Link", raw(6, "\\Registry\\Machine\\Software".encode("utf-16-le"))),
        ("ResourceList", raw(8, bytes(range(16)))),
        ("FullResourceDescriptor", raw(9, bytes(range(12)))),
        ("ResourceRequirementsList", raw(0xA, bytes(range(20)))),
        ("Custom type", raw(0x1234, b"\x05\x06\x07")),
        ("LongBinary", raw(3, bytes(i % 256 for i in range(3000)))),
        ("\u540d\u524d", sz("\u5024 \u00fc\u00df \u20ac")),
        ('back\\slash and "quotes"', sz('a\\b "c"')),
    ]),
    (ROOT + r"\Level1", [("Depth", dword(1)), ("needle value", sz("haystack with needle inside"))]),
    (ROOT + r"\Level1\Level2", [("Depth", dword(2))]),
    (ROOT + r"\Level1\Level2\Level3", [("Depth", dword(3)), (None, sz("deep default"))]),
    (ROOT + r"\Level1\Sibling", []),
    (ROOT + r"\Empty", []),
    (ROOT + "\\\u65e5\u672c\u8a9e\u30ad\u30fc", [
        ("\u540d\u524d", sz("\u65e5\u672c\u8a9e\u306e\u30c7\u30fc\u30bf")),
        ("ascii", sz("plain")),
    ]),
    (ROOT + "\\\u00dcn\u00efc\u00f6d\u00e9", [("Caf\u00e9", sz("cr\u00e8me br\u00fbl\u00e9e"))]),
    (ROOT + r"\NeedleKey", [("other", sz("nothing here"))]),
    (ROOT + r"\MixedCase\SubKEY", [("Value", sz("x"))]),
    # Wine enumerates values in its own case-insensitive order, which folds \u00e9 and \u00c9
    # alike; the order of /o folds only A-Z, so there the last two names change places.
    (ROOT + r"\Order", [("b", sz("2")), ("\u00e9a", sz("4")), ("A", sz("1")), ("_z", sz("0")),
                        ("\u00c9b", sz("3")), (None, sz("default"))]),
]


def value_lines(name, value):
    left = "@" if name is None else quoted(name)
    if isinstance(value, str):
        return [f"{left}={value}"]
    head, data = value
    lines, line = [], f"{left}={head}"
    for i, byte in enumerate(data):
        piece = f"{byte:02x}" + ("," if i < len(data) - 1 else "")
        if len(line) + len(piece) > 77:
            lines.append(line + "\\")
            line = "  "
        line += piece
    lines.append(line)
    return lines


def main():
    lines = ["Windows Registry Editor Version 5.00", ""]
    for path, values in TREE:
        lines.append(f"[{path}]")
        for name, value in values:
            lines.extend(value_lines(name, value))
        lines.append("")
    text = "\r\n".join(lines) + "\r\n"
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine_tree.reg")
    with open(target, "wb") as out:
        out.write(b"\xff\xfe" + text.encode("utf-16-le"))


if __name__ == "__main__":
    main()
