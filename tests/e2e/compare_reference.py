"""A reference for "/c": the comparison computed from the listings of the two sides alone.

Each side is listed by the real binary with the comparison's options: as text and as JSON Lines
(the whole tree, for every line and every exact time and byte), once with the filters other than
"/d" (which keys and values each side selects) and once with "/d" alone (which keys pass the date).
The listings are split into key blocks and value entries and compared by the rules of the
comparison; the result is the text "/c" must write, and the records "/c /j" must write."""
import json


def upcase(c):
    """One character's simple upper case as the key-name lookup takes it: within the Basic
    Multilingual Plane, one character for one, and never from outside ASCII into it."""
    up = c.upper()
    if ord(c) >= 0x10000 or len(up) != 1 or (ord(c) >= 0x80 and ord(up) < 0x80):
        return c
    return up


def fold(name):
    """Names as the key-name lookup compares them: letter case ignored, character by character."""
    return "".join(upcase(c) for c in name)


def text_entries(text):
    """The listing's key blocks and error lines, in order: (path, lines, values, parts) with the
    values as lists of lines (a value line and its continuation lines) and the "Error:" line that
    ends the block of a key whose parts could not be read ("/e"), or (path, None, None, None)."""
    entries = []
    assert not text or text.endswith("\n")
    for block in text[:-1].split("\n\n") if text else []:
        lines = block.split("\n")
        if lines[0].startswith("Error: "):
            entries.append((lines[0][len("Error: "):], None, None, None))
            continue
        head = [lines[0]]
        rest = lines[1:]
        while rest and (rest[0].startswith("<Modified> ") or rest[0].startswith("<Class> ")):
            head.append(rest.pop(0))
        # "/e": the line after the values of a key that could not be read whole is no value.
        parts = rest.pop() if rest and rest[-1].startswith("Error: ") else None
        values = []
        for line in rest:
            if line.startswith("\t"):
                values[-1].append(line)
            else:
                values.append([line])
        entries.append((lines[0][1:-1], head, values, parts))
    return entries


def json_records(text):
    return [json.loads(line) for line in text.splitlines()]


class Node:
    def __init__(self, path, head, values, parts, record):
        self.path, self.head, self.values, self.parts, self.record = path, head, values, parts, record
        self.children = []
        self.selected = True
        self.shown = [True] * len(values or [])
        self.dated = True
        # The side could not read all of the key's values or subkeys: what the other side has
        # more may be there, and nothing of it is added or removed. The listing says so in its
        # record, and with "/e" in its text.
        self.incomplete = bool(record.get("incomplete"))
        assert parts is None or self.incomplete

    @property
    def error(self):
        return self.head is None


def tree(text, records):
    """The pre-order listing made a tree again: a key is the child of the nearest key before it
    whose path is a prefix of its own."""
    entries = text_entries(text)
    assert len(entries) == len(records), (len(entries), len(records))
    nodes = []
    stack = []
    root = None
    for (path, head, values, parts), record in zip(entries, records):
        assert record["path"] == path
        node = Node(path, head, values, parts, record)
        if head is not None:
            assert len(record["values"]) == len(values)
        while stack and not path.startswith(stack[-1].path + "\\"):
            stack.pop()
        if stack:
            stack[-1].children.append(node)
        elif root is None:
            root = node
        nodes.append(node)
        stack.append(node)
    return root, nodes


def occurrences(items, key):
    """(key, how many came before with that key) for each item: names of duplicates told apart."""
    seen = {}
    out = []
    for item in items:
        k = key(item)
        out.append((k, seen.get(k, 0)))
        seen[k] = seen.get(k, 0) + 1
    return out


def mark_selection(nodes, filtered, dated):
    """Which keys and values the filtered listing writes, and which keys the dated one does."""
    by_path = dict(zip(occurrences(nodes, lambda n: n.path), nodes))
    for n in nodes:
        n.selected = False
        n.dated = False
        n.shown = [False] * len(n.values or [])
    for record, place in zip(filtered, occurrences(filtered, lambda r: r["path"])):
        node = by_path[place]
        node.selected = True
        if node.error:
            continue
        mine = dict(zip(occurrences(node.record["values"], lambda v: v["name"]), range(len(node.values))))
        for value in occurrences(record["values"], lambda v: v["name"]):
            node.shown[mine[value]] = True
    for place in occurrences(dated, lambda r: r["path"]):
        by_path[place].dated = True


def pair(base, current, name):
    """For each current item the index of its base partner (or None), and the base indexes left."""
    slots = {}
    for i, place in enumerate(occurrences(base, lambda x: fold(name(x)))):
        slots[place] = i
    partner = [slots.pop(place, None) for place in occurrences(current, lambda x: fold(name(x)))]
    return partner, sorted(slots.values())


def same_value(a, b):
    return (a["name"], a["type"], a["data"], a.get("raw")) == (b["name"], b["type"], b["data"], b.get("raw"))


class Output:
    def __init__(self, errors_shown):
        self.blocks = []
        self.records = []
        self.errors_shown = errors_shown

    def block(self, lines):
        self.blocks.append("\n".join(lines))

    def error(self, mark, node):
        if self.errors_shown:
            self.block([mark + "Error: " + node.path])
            self.records.append(error_record(mark, node, "cannot be opened"))

    def parts(self, mark, node):
        """The error line of a key whose parts could not be read, with nothing else of it."""
        if self.errors_shown and node.incomplete:
            self.block([mark + node.parts])
            self.records.append(error_record(mark, node, "parts could not be read"))

    def text(self):
        return "".join(b + "\n" + ("\n" if i + 1 < len(self.blocks) else "") for i, b in enumerate(self.blocks))


def error_record(mark, node, error):
    return {"path": node.path, "error": error, "side": "current" if mark == "+" else "baseline"}


def parts_line(out, mark, node, lines, records):
    """Ends a key's lines with its error line, and its record with an error record, where parts
    of it could not be read."""
    if out.errors_shown and node.incomplete:
        lines.append(mark + node.parts)
        records.append(error_record(mark, node, "parts could not be read"))


def marked(mark, lines):
    return [mark + line for line in lines]


def value_object(value, change):
    out = dict(value)
    out["change"] = change
    return out


def one_side(out, mark, node, extra):
    """A key on one side only, with its subtree: added ("+") or removed ("-")."""
    if node.error:
        out.error(mark, node)
        return
    if node.dated and node.selected:
        lines = marked(mark, node.head)
        values = []
        for i, value in enumerate(node.values):
            if node.shown[i]:
                lines += marked(mark, value)
                values.append(value_object(node.record["values"][i], "added" if mark == "+" else "removed"))
        errors = []
        parts_line(out, mark, node, lines, errors)
        out.block(lines)
        out.records.append(record_of(node.record, "added" if mark == "+" else "removed", None, values, extra))
        out.records += errors
    for child in node.children:
        one_side(out, mark, child, extra)


def record_of(record, change, before, values, extra):
    out = {"path": record["path"], "change": change, "modified": record["modified"]}
    if "class" in record:
        out["class"] = record["class"]
    if "hive" in extra:
        out["hive"] = extra["hive"]
    out["baseline"] = extra["baseline"]
    if before:
        out["before"] = before
    out["values"] = values
    return out


def both_sides(out, base, current, case_differs, extra):
    if (base.dated or current.dated) and (base.selected or current.selected):
        b, c = base.record, current.record
        lines = (["-" + base.head[0], "+" + current.head[0]] if case_differs else [" " + current.head[0]])
        before = {}
        if b["modified"] != c["modified"]:
            lines += ["-" + base.head[1], "+" + current.head[1]]
            before["modified"] = b["modified"]
        if b.get("class") != c.get("class"):
            for mark, side in (("-", base), ("+", current)):
                if len(side.head) > 2:
                    lines.append(mark + side.head[2])
            before["class"] = b.get("class")
        if case_differs:
            before["path"] = b["path"]
        values = []
        partner, left = pair(b["values"], c["values"], lambda v: v["name"])
        if current.incomplete:
            left = []
        for i, j in enumerate(partner):
            if j is None:
                if current.shown[i] and not base.incomplete:
                    lines += marked("+", current.values[i])
                    values.append(value_object(c["values"][i], "added"))
            elif (current.shown[i] or base.shown[j]) and not same_value(b["values"][j], c["values"][i]):
                # A name whose case alone differs is a change too; "before" then holds the old name.
                renamed = b["values"][j]["name"] != c["values"][i]["name"]
                lines += marked("-", base.values[j]) + marked("+", current.values[i])
                changed = value_object(c["values"][i], "changed")
                changed["before"] = {k: v for k, v in b["values"][j].items() if k != "name" or renamed}
                values.append(changed)
        for j in left:
            if base.shown[j]:
                lines += marked("-", base.values[j])
                values.append(value_object(b["values"][j], "removed"))
        if case_differs or len(lines) > 1:
            errors = []
            parts_line(out, "-", base, lines, errors)
            parts_line(out, "+", current, lines, errors)
            out.block(lines)
            out.records.append(record_of(c, "changed", before, values, extra))
            out.records += errors
        else:
            out.parts("-", base)
            out.parts("+", current)
    children(out, base, current, extra)


def own_name(node, parent):
    return node.path[len(parent.path) + 1:]


def children(out, base, current, extra):
    partner, left = pair([own_name(n, base) for n in base.children], [own_name(n, current) for n in current.children],
                         lambda name: name)
    later = [] if current.incomplete else [(j, False) for j in left]
    for i, j in enumerate(partner):
        c = current.children[i]
        if j is None:
            if not base.incomplete:
                one_side(out, "+", c, extra)
            continue
        b = base.children[j]
        # A key that one side could not open is neither added nor removed there, nor anything
        # below it; the baseline's error comes in the baseline's order.
        if c.error and b.error:
            continue
        if c.error:
            out.error("+", c)
        elif b.error:
            later.append((j, True))
        else:
            both_sides(out, b, c, own_name(b, base) != own_name(c, current), extra)
    for j, failed in sorted(later):
        one_side(out, "-", base.children[j], extra)


def compare(sides, errors_shown, extra):
    """`sides`: for "base" and "current", the side's listings (text, records, filtered records,
    dated records), or None where its start key is missing. Returns (text, records)."""
    trees = {}
    for name, listings in sides.items():
        if listings is None:
            trees[name] = None
            continue
        text, records, filtered, dated = listings
        root, nodes = tree(text, records)
        mark_selection(nodes, filtered, dated)
        trees[name] = root
    out = Output(errors_shown)
    base, current = trees["base"], trees["current"]
    if base and current:
        if base.error and current.error:
            pass
        elif current.error:
            out.error("+", current)
        elif base.error:
            out.error("-", base)
        else:
            both_sides(out, base, current, base.path != current.path, extra)
    elif current:
        one_side(out, "+", current, extra)
    elif base:
        one_side(out, "-", base, extra)
    return out.text(), out.records
