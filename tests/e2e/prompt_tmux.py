#!/usr/bin/env python3
"""The overwrite prompt in a real terminal: each case runs kestrun in its own tmux pane, types
keys with send-keys, and checks the screen (capture-pane), the exact bytes the terminal received
(pipe-pane: echo, backspaces, bells), the output file, the exit code and that the terminal's
mode is restored. Exit status 0 when every case passes, 77 when tmux is not installed."""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

from run_e2e import SOURCE_DIR, run_cases

HIVE = os.path.join(SOURCE_DIR, "tests", "fixtures", "empty.hiv")
LISTING = b"\xff\xfe" + "[HKEY_HIVE]\r\n<Modified> 2017/03/04 16:37:31\r\n".encode("utf-16-le")
OLD = b"the old content stays"
SKIP = 77

QUESTION = {"en": ": Overwrite?", "ja": ": 上書きしますか？"}
LOCALE = {"en": "C.UTF-8", "ja": "ja_JP.UTF-8"}

# The pane waits for the go file, so that pipe-pane records from the first byte; after the run
# it prints the exit code and whether the terminal's mode is what it was before.
RUNNER = """\
while [ ! -e go ]; do sleep 0.02; done
printf 'before\\n'
mode=$(stty -g)
{command}
rc=$?
if [ "$(stty -g)" = "$mode" ]; then m=kept; else m=changed; fi
printf 'rc=%s mode=%s\\n' "$rc" "$m"
touch done
exec sleep 600
"""


class Tmux:
    def __init__(self):
        self.base = ["tmux", "-L", f"kestrun-prompt-{os.getpid()}", "-f", "/dev/null", "-u"]

    def __call__(self, *args, check=True):
        return subprocess.run(self.base + list(args), capture_output=True, check=check).stdout

    def screen(self, target):
        rows = self("capture-pane", "-p", "-J", "-t", target).decode("utf-8").split("\n")
        rows = [row.rstrip() for row in rows]
        while rows and not rows[-1]:
            rows.pop()
        return rows

    def stop(self):
        self("kill-server", check=False)


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def run_case(tmux, binary, case, index):
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        name = case.get("file", "out.txt")
        if callable(name):
            name = name(tmp)
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(OLD)
        lang = case.get("lang", "en")
        command = " ".join(shlex.quote(a) for a in [binary, "/h", HIVE, "\\", name])
        with open(os.path.join(tmp, "run.sh"), "w") as f:
            locale = case.get("locale", LOCALE[lang])
            f.write(f"export LANG={locale} TZ=UTC\nunset LC_ALL LC_CTYPE LC_MESSAGES LANGUAGE\n")
            f.write(RUNNER.format(command=command))
        target = f"case{index}"
        tmux("new-session", "-d", "-s", target, "-x", str(case.get("width", 120)), "-y", "20", "-c", tmp,
             "sh run.sh")
        try:
            raw_path = os.path.join(tmp, "raw.bin")
            tmux("pipe-pane", "-o", "-t", target, f"cat > {shlex.quote(raw_path)}")
            open(os.path.join(tmp, "go"), "w").close()
            prompt = path + QUESTION[lang] + " (Yes/No) "
            if not wait_for(lambda: "(Yes/No)" in "".join(tmux.screen(target)), 10):
                return [f"no question on the screen: {tmux.screen(target)!r}"]
            for key in case["keys"]:
                tmux("send-keys", "-t", target, *(["-l", key[1:]] if key.startswith("=") else [key]))
                time.sleep(0.15)  # Escape alone must not run into the next key
            if not wait_for(lambda: os.path.exists(os.path.join(tmp, "done")), 10):
                return [f"kestrun did not end: {tmux.screen(target)!r}"]
            time.sleep(0.1)
            screen = tmux.screen(target)
            tmux("pipe-pane", "-t", target)
            with open(raw_path, "rb") as f:
                raw = f.read()
        finally:
            tmux("kill-session", "-t", target, check=False)
        end = "rc=0 mode=kept"
        expected_screen = ["before", prompt + case["echo"] + end] if case.get("interrupt") else ["before", end]
        if screen != expected_screen:
            problems.append(f"screen:\n  expected {expected_screen!r}\n  actual   {screen!r}")
        # What the terminal received after "before": the question, the echo, the erasing, the end.
        head = b"before\r\n" + prompt.encode("utf-8") + case["echo"].encode("utf-8")
        erase = b"" if case.get("interrupt") else rb"\r(\x1b\[[1-9]\d*A)?\x1b\[J"
        if not re.fullmatch(re.escape(head) + erase + re.escape(end.encode() + b"\r\n"), raw):
            problems.append(f"terminal bytes:\n  expected {head!r} + erase + {end!r}\n  actual   {raw!r}")
        with open(path, "rb") as f:
            content = f.read()
        expected_file = LISTING if case["overwrites"] else OLD
        if content != expected_file:
            problems.append(f"file: expected {expected_file!r}, actual {content!r}")
    return problems


def padded_name(width, column_of):
    """A file name "o...o.txt" padded so that column_of(path length) falls on the last column."""
    def make(tmp):
        base = len(tmp) + 1 + len(".txt")
        pad = (width - 1 - column_of(base)) % width
        return "o" * (pad or width) + ".txt"
    return make


# The English prompt and its letter fill whole rows: the cursor waits at the end of the last one.
FILLS_ROWS = padded_name(30, lambda path: path + len(": Overwrite? (Yes/No) y") - 1)
# The first wide character of the Japanese question comes to the last column and must wrap; at
# this width the cell it skips is what carries the letter onto one more row.
WIDE_AT_EDGE = padded_name(26, lambda path: path + len(": "))


CASES = [
    dict(name="y then Enter overwrites", keys=["y", "Enter"], echo="y", overwrites=True),
    dict(name="capital N then Enter keeps", keys=["N", "Enter"], echo="n", overwrites=False),
    dict(name="y, n, Enter keeps the file", keys=["y", "n", "Enter"], echo="y\bn", overwrites=False),
    dict(name="Backspace erases without a bell, Enter waits for a letter",
         keys=["y", "BSpace", "Enter", "n", "Enter"], echo="y\b \bn", overwrites=False),
    dict(name="cursor and function keys erase without a bell",
         keys=["y", "Up", "n", "F5", "y", "Enter"], echo="y\b \bn\b \by", overwrites=True),
    dict(name="other keys and Escape ring the bell",
         keys=["y", "x", "Escape", "n", "Enter"], echo="y\b \b\a\an", overwrites=False),
    dict(name="the key after U+00E0 is discarded",
         keys=["n", "=\u00e0", "y", "Enter", "y", "Enter"], echo="n\b \by", overwrites=True),
    dict(name="Ctrl+C ends the run with 0 and leaves the question", keys=["y", "C-c"], echo="y",
         overwrites=False, interrupt=True),
    dict(name="a question wrapped over several lines leaves no trace", keys=["y", "Enter"], echo="y",
         overwrites=True, width=23, file="a_rather_long_output_file_name_that_wraps.txt"),
    dict(name="a question that fills its last line exactly leaves no trace", keys=["n", "Enter"], echo="n",
         overwrites=False, width=30, file=FILLS_ROWS),
    # Linux file names are bytes: a name typed in UTF-8 under LANG=C is asked about as typed.
    dict(name="a file name the locale cannot decode is shown as typed", keys=["y", "Enter"], echo="y",
         overwrites=True, locale="C", file="d\u00f6ner.txt"),
    dict(name="wide characters wrap as the terminal wraps them", keys=["y", "Enter"], echo="y",
         overwrites=True, lang="ja", width=26, file=WIDE_AT_EDGE),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("-k", default="", help="only cases whose name contains this text")
    opts = parser.parse_args()
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed, so the overwrite prompt was not tested in a terminal")
        print(f"prompt in tmux: 0 passed, 0 failed, {len(CASES)} skipped")
        return SKIP
    binary = os.path.abspath(opts.binary)
    tmux = Tmux()
    # An idle session keeps the server up between cases: once a case's session is killed, a server
    # with none left exits, and the next case's new-session may reach it while it shuts down.
    tmux("new-session", "-d", "-s", "idle", "sleep 3600")
    for case in CASES:
        case.setdefault("table", "prompt")
    try:
        return run_cases(CASES, lambda case: run_case(tmux, binary, case, CASES.index(case)), "prompt in tmux", opts.k)
    finally:
        tmux.stop()


if __name__ == "__main__":
    sys.exit(main())
