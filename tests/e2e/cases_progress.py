"""The "/p" display on a redirected standard output: the start key's name (cut to the console
width, 80 when not a console), then a counter redrawn over backspaces for every key visited."""

SAMPLE = "{fixtures}/sample.hiv"


def display(name, total, visited=None):
    """The exact text: name and space, each counter over the previous one, the final line."""
    visited = total if visited is None else visited
    text = name + " "
    shown = ""
    for i in range(1, visited + 1):
        counter = f"{i}/{total} ({int(i / total * 100.0)}%)"
        text += "\b" * len(shown) + counter
        shown = counter
    return text + "\b" * len(shown) + f"{visited}/{visited} (100%)\n"


def progress(name, args, expected):
    return dict(name=name, args=["/h", SAMPLE] + args + ["/p", "/n", "out.txt"], stdout=expected)


CASES = [
    progress("p without s", ["\\Software"], display("HKEY_HIVE\\Software", 1)),
    progress("p with bs visits only the start key", ["\\Software", "/bs"], display("HKEY_HIVE\\Software", 1)),
    # The walk visits Tidewater Instruments and the three keys below it; they are counted first,
    # so every counter has its total.
    progress("p with s", ["\\Software\\Tidewater Instruments", "/s"],
             display("HKEY_HIVE\\Software\\Tidewater Instruments", 4)),
    # An 80-column console leaves 61 bytes for the name: this one has 62.
    progress("p name of 62 is cut", ["\\Software\\Tidewater Instruments\\Gauge Monitor\\Devices"],
             display("HKEY_HIVE\\Software\\Tidewater Instruments\\Gauge Monitor\\Device...", 1)),
]
