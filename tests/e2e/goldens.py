"""Golden listings shared by the case tables.

A golden file holds the listing as the Linux build writes it to a redirected UTF-8 stdout (LF line
ends). The output file must hold the same text in UTF-16LE after a byte-order mark, with every
line feed written as CR LF, byte for byte on every OS."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")


def golden_text(name):
    with open(os.path.join(GOLDEN, name + ".txt"), "rb") as f:
        return f.read().decode("utf-8")


def as_output_file(text):
    return b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le", errors="surrogatepass")


def listing_to_file(name, args, golden, **extra):
    return dict(name=name + " to file", args=args + ["/n", "out.txt"],
                files={"out.txt": as_output_file(golden_text(golden))}, **extra)


def listing_to_stdout(name, args, golden, **extra):
    return dict(name=name + " to stdout", args=args, stdout=golden_text(golden), **extra)
