#!/usr/bin/env python3
""""/j" against the listing, on every fixture hive and every shared hive, under several sets of
options: each line of the JSON output parses with a strict JSON parser and follows the schema,
and its records and values stand one to one for the listing's key headers (and "Error:" lines)
and value lines, in the same order; with "/e", a record is "incomplete" exactly when the listing
has the line of a key whose parts could not be read after its values. Exit status 0 when every run
agrees."""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")

OPTION_SETS = [
    ["/s"], ["/s", "/o"], ["/s", "/e"], ["/s", "/u"], ["/s", "/u", "/o"], ["/s", "/tn"], ["/s", "/tsb"],
    ["/s", "/f", "e"], ["/s", "/fnda", "a"], ["/s", "/fks", "o"], ["/s", "/d", "2000/01/01"], [],
]
KEY_FIELDS = ["path", "modified", "class", "deleted", "damaged", "hive", "incomplete", "values"]
PARTS_UNREADABLE = " - Parts of this key could not be read."
VALUE_FIELDS = ["name", "type", "data", "raw", "deleted", "damaged"]
VALUE_LINE = re.compile(r"(<(Deleted|Damaged)> )?\(REG_[0-9A-Z_]+\) ")


def mark(record):
    """The listing's word for a record found by "/u": deleted, or found in a damaged part."""
    if record.get("damaged"):
        return "<Damaged>"
    return "<Deleted>" if record.get("deleted") else None


def strict_object(pairs):
    keys = [k for k, _ in pairs]
    if len(set(keys)) != len(keys):
        raise ValueError(f"repeated field in {keys}")
    return dict(pairs)


def reject_constant(name):
    raise ValueError(f"not JSON: {name}")


def in_order(keys, fields):
    positions = [fields.index(k) for k in keys]  # ValueError for an unknown field
    return positions == sorted(positions)


def check_schema(record):
    """The fields, their order and their types."""
    if "error" in record:
        assert list(record) == ["path", "error"] and isinstance(record["error"], str), record
        return
    assert in_order(list(record), KEY_FIELDS) and "path" in record and "values" in record, list(record)
    assert record.get("deleted", True) is True and isinstance(record["values"], list)
    assert record.get("damaged", True) is True and not ("deleted" in record and "damaged" in record)
    assert record.get("incomplete", True) is True
    for value in record["values"]:
        assert in_order(list(value), VALUE_FIELDS) and {"name", "type", "data"} <= set(value), list(value)
        assert value.get("deleted", True) is True and value.get("damaged", True) is True
        assert not ("deleted" in value and "damaged" in value), value
        data = value["data"]
        if value["type"] in ("REG_SZ", "REG_EXPAND_SZ", "REG_LINK"):
            assert data is None or isinstance(data, str)
        elif value["type"] == "REG_MULTI_SZ":
            assert data is None or (isinstance(data, list) and all(isinstance(s, str) and s for s in data))
        elif value["type"] in ("REG_DWORD", "REG_DWORD_BIG_ENDIAN", "REG_QWORD"):
            assert data is None or (isinstance(data, int) and data >= 0)
        else:
            assert data is None or re.fullmatch(r"([0-9a-f]{2})*", data)
        if "raw" in value:
            assert re.fullmatch(r"([0-9a-f]{2})*", value["raw"])
        if data is None and "raw" not in value:
            assert mark(value), value  # only data that was not recovered has no bytes at all


def parse_json_lines(data):
    assert not data.startswith(b"\xef\xbb\xbf"), "byte-order mark"
    assert data == b"" or data.endswith(b"\n"), "last line without its line feed"
    assert b"\r" not in data, "CR in the output"
    records = []
    for line in data.split(b"\n")[:-1]:
        text = line.decode("utf-8")  # strict: every byte is UTF-8
        record = json.loads(text, object_pairs_hook=strict_object, parse_constant=reject_constant)
        check_schema(record)
        records.append(record)
    return records


def listed_time(iso):
    """The listing's "<Modified> " text for a JSON time (run with TZ=UTC)."""
    year, rest = iso.split("-", 1)
    return f"{int(year):4d}/{rest[0:2]}/{rest[3:5]} {rest[6:8]}:{rest[9:11]}:{rest[12:14]}"


def compare(records, listing, errors):
    """Walks the listing's lines along the records; returns the first disagreement, or None.
    `errors`: the listing was made with "/e"."""
    lines = listing.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    i = 0

    def take(i, text):
        # A name may hold line feeds: the text then spans that many more lines of the listing.
        return "\n".join(lines[i:i + text.count("\n") + 1]), text.count("\n") + 1

    def skip_continuation(i, after):
        # The rest of a multi-line value (dumps, lists), up to the next value, the line `after` the
        # values or the next block.
        while i < len(lines) and not VALUE_LINE.match(lines[i]) and lines[i] != "" and lines[i] != after:
            i += 1
        return i

    for number, record in enumerate(records, 1):
        while i < len(lines) and lines[i] == "":
            i += 1
        where = f"record {number} ({record['path']!r}), listing line {i + 1}"
        if "error" in record:
            expected = ["Error: " + record["path"]]
        else:
            expected = ["[" + record["path"] + "]"]
            if mark(record):
                expected.append(mark(record))
            if "modified" in record:
                expected.append("<Modified> " + listed_time(record["modified"]))
            if "class" in record:
                expected.append("<Class> " + record["class"])
        for text in expected:
            actual, count = take(i, text)
            if actual != text:
                return f"{where}: expected {text!r}, listing has {actual!r}"
            i += count
        parts_line = "Error: " + record["path"] + PARTS_UNREADABLE if errors and record.get("incomplete") else None
        for value in record.get("values", []):
            head = (mark(value) + " " if mark(value) else "") + f"({value['type']}) {value['name'] or '(@)'} = "
            actual, count = take(i, head)
            if not actual.startswith(head):
                return f"{where}: value {head!r}, listing has {actual!r}"
            i = skip_continuation(i + count, parts_line)
        if parts_line is not None:
            actual, count = take(i, parts_line)
            if actual != parts_line:
                return f"{where}: expected {parts_line!r}, listing has {actual!r}"
            i += count
        if i < len(lines) and lines[i] != "":
            return f"{where}: the listing has a line more: {lines[i]!r}"
    while i < len(lines) and lines[i] == "":
        i += 1
    if i < len(lines):
        return f"the listing has more from line {i + 1}: {lines[i]!r}"
    return None


def run(binary, args, tmp, name):
    env = dict(os.environ, TZ="UTC", LANG="C.UTF-8")
    env.pop("LC_ALL", None)
    out = os.path.join(tmp, name)
    subprocess.run([binary] + args + ["/n", out], check=True, capture_output=True, env=env, timeout=300)
    with open(out, "rb") as f:
        return f.read()


def hives(shared):
    found = [os.path.join(FIXTURES, n) for n in sorted(os.listdir(FIXTURES)) if n.endswith(".hiv")]
    if shared and os.path.isdir(shared):
        for root, _, names in sorted(os.walk(shared)):
            found += [os.path.join(root, n) for n in sorted(names) if n != "README.md" and ".LOG" not in n]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--shared-hives", default="")
    opts = parser.parse_args()
    if not os.path.isdir(opts.shared_hives):
        print(f"json invariant: SKIP the shared hives: {opts.shared_hives or '(none given)'} is missing")
    failures = runs = 0
    with tempfile.TemporaryDirectory() as tmp:
        for hive in hives(opts.shared_hives):
            for options in OPTION_SETS:
                args = ["/h", hive, "\\"] + options
                listing = run(opts.binary, args, tmp, "listing.txt")
                assert listing.startswith(b"\xff\xfe")
                text = listing[2:].decode("utf-16-le", errors="surrogatepass").replace("\r\n", "\n")
                try:
                    records = parse_json_lines(run(opts.binary, args + ["/j"], tmp, "out.json"))
                    problem = compare(records, text, "/e" in options)
                except (AssertionError, ValueError) as error:
                    problem = f"not valid: {error!r}"
                runs += 1
                if problem:
                    failures += 1
                    print(f"FAIL {os.path.relpath(hive, HERE)} {' '.join(options)}: {problem}")
    print(f"json invariant: {runs - failures} passed, {failures} failed (runs whose /j agrees with the listing)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
