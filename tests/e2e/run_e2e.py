#!/usr/bin/env python3
"""Runs the real kestrun binary (natively, or the .exe under Wine) over the case tables in
tests/e2e/cases_*.py and compares the exact bytes of standard output, standard error and any
output file. Exit status 0 when every case passes."""
import argparse
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))

# Where 32-bit code runs only under an emulator (qemu-i386, see scripts/install-deps.sh), every run
# of the 32-bit build takes a minute or more: only these cases (table, name) run there, all in one
# 64-bit prefix, as 64-bit Windows runs a 32-bit program (WOW64): the default 64-bit view (with a
# Japanese message), the 32-bit view with "/w", a live listing and a hive listing. The full 32-bit
# table runs wherever 32-bit code runs natively.
EMULATED_SUBSET = [
    ("cases_live", "32-bit key not in the default view, in Japanese"),
    ("cases_live", "w reads the 32-bit view"),
    ("cases_live", "tree to file"),
    ("cases_listing", "listing sample_s /s to file"),
]

# On a small machine (scripts/test-all.sh --small, which CI passes where there are few cores) the
# 32-bit build, natively as well, runs the emulated subset and one case of each further form: names
# only, JSON Lines, a registry editor file, a comparison in text and in JSON, deleted records, a
# dirty hive with its logs, a date and a progress display. The 64-bit build runs every case.
SMALL_SUBSET = EMULATED_SUBSET + [
    ("cases_listing", "listing b_s /b /s to file"),
    ("cases_listing", "listing deleted_s_u /s /u to file"),
    ("cases_listing", "listing date_tokyo /s /d 2024-02-01T08:30Z to stdout"),
    ("cases_json", "j to a file: UTF-8 without a byte-order mark"),
    ("cases_regfile", "x every type"),
    ("cases_compare", "compare tree"),
    ("cases_compare", "compare tree json"),
    ("cases_logs", "dirty hive with its logs to file"),
    ("cases_progress", "p with s"),
    ("cases_front", "help ja"),
]

# Every key a case may have (see run_case); any other is a mistake, such as a misspelt "files"
# that would silently compare nothing.
CASE_KEYS = {"name", "args", "table", "lang", "env", "only", "skip", "wow64", "console", "cwd", "setup",
             "setup_once", "normalize", "pipe", "stdout", "stderr", "files", "shared"}


def load_cases():
    cases = []
    for name in sorted(os.listdir(HERE)):
        if name.startswith("cases_") and name.endswith(".py"):
            loader = importlib.util.spec_from_file_location(name[:-3], os.path.join(HERE, name))
            module = importlib.util.module_from_spec(loader)
            loader.loader.exec_module(module)
            for case in module.CASES:
                case.setdefault("table", name[:-3])
                cases.append(case)
    return cases


def unknown_keys(cases):
    """One line for each case with a key the runner does not know."""
    return [f"{case['table']}: {case.get('name', '?')}: unknown key(s) {', '.join(sorted(set(case) - CASE_KEYS))}"
            for case in cases if not set(case) <= CASE_KEYS]


def run_cases(cases, run_one, title, only_named="", skipped=0):
    """Runs each case whose name contains `only_named`, prints the problems of every failed case
    and a closing count; returns the exit status. `run_one` returns the case's problems, or None
    when the case was skipped; `skipped` counts the cases left out before."""
    passed = failed = 0
    for case in cases:
        if only_named not in case["name"]:
            continue
        try:
            problems = run_one(case)
        except Exception as error:  # a case whose set-up or expected output fails is a failed case, not the end
            problems = [f"{type(error).__name__}: {error}"]
        if problems is None:
            skipped += 1
        elif problems:
            failed += 1
            print(f"FAIL {case['table']}: {case['name']}")
            for problem in problems:
                print("   ", problem)
        else:
            passed += 1
    print(f"{title}: {passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


class Target:
    def __init__(self, binary, os_name, width, build_dir):
        self.binary = binary
        self.os = os_name
        self.width = width
        self.build_dir = build_dir
        self.wine = os_name == "win32"
        self.emulated = self.wine and width == "32" and subprocess.run(
            [os.path.join(SOURCE_DIR, "scripts", "wine-run.sh"), "--emulated"]).returncode == 0
        # Seconds one run may take: under the emulator a Windows program takes a minute or more.
        self.timeout = 1500 if self.emulated else 120

    def encoding(self, lang):
        # Redirected text is converted to UTF-8 under a UTF-8 locale on Linux; under Wine the
        # ANSI code page of the locale applies.
        if not self.wine:
            return "utf-8"
        return "cp932" if lang == "ja" else "cp1252"

    def line_end(self):
        return b"\r\n" if self.wine else b"\n"

    def env(self, lang):
        env = dict(os.environ)
        for var in ("LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE"):
            env.pop(var, None)
        env["LANG"] = "ja_JP.UTF-8" if lang == "ja" else "C.UTF-8"
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
            env["LANG"] = "ja_JP.UTF-8" if lang == "ja" else "en_US.UTF-8"
        env["TZ"] = "UTC"
        if self.wine:
            # A console on standard input, as a console window gives one: Wine reports the
            # console code page only then, and the language choice depends on it.
            env["KESTRUN_WINE_CONSOLE"] = "1"
            # Wine's own programs (reg) run in the prefix kept beside the binary as well.
            env["KESTRUN_WINE_HOME"] = os.path.dirname(self.binary)
        return env

    def arch(self, wow64=False):
        """The wine-run.sh architecture: a 32-bit build runs in a 32-bit prefix, or with `wow64`
        in a 64-bit one, as on 64-bit Windows."""
        if self.width == "64":
            return "win64"
        # Under the emulator a 32-bit prefix alone would take many minutes to make.
        return "wow64" if wow64 or self.emulated else "win32"

    def command(self, args, wow64=False):
        if self.wine:
            return [os.path.join(SOURCE_DIR, "scripts", "wine-run.sh"), self.arch(wow64), self.binary] + args
        return [self.binary] + args

    def run_wine_program(self, args, wow64=False):
        """Runs one of Wine's own programs (such as reg) in the prefix of this build."""
        env = self.env("en")
        env.pop("KESTRUN_WINE_CONSOLE")
        command = [os.path.join(SOURCE_DIR, "scripts", "wine-run.sh"), self.arch(wow64)] + args
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=max(300, self.timeout))

    def runnable(self):
        """False when this machine cannot run the build (a 32-bit Windows build where the CPU
        runs no 32-bit code): the whole table is then skipped."""
        if not self.wine or self.emulated:  # the emulated loader was run to tell
            return True
        probe = subprocess.run(self.command(["/void"]), stdin=subprocess.DEVNULL, capture_output=True,
                               env=self.env("en"), timeout=300)
        return probe.returncode != 77


def expand(text, ctx):
    """Placeholders in case texts (and in arguments given as bytes): {hives}, {fixtures}, {tmp}, {build}."""
    if isinstance(text, bytes):
        for key in ("hives", "fixtures", "tmp", "build"):
            text = text.replace(b"{" + key.encode() + b"}", os.fsencode(ctx[key]))
        return text
    if not isinstance(text, str):
        return text
    for key in ("hives", "fixtures", "tmp", "build"):
        text = text.replace("{" + key + "}", ctx[key])
    return text


def terminal_text(data):
    """What a terminal received from a Windows program's console under Wine, as plain text: Wine
    hides and shows the cursor around each write and ends a line with CR LF, to which the
    terminal adds its own CR."""
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", data).replace(b"\r\r\n", b"\n")


def encode_stream(text, target, lang):
    data = text.encode(target.encoding(lang), errors="replace")
    return data.replace(b"\n", target.line_end())


def run_case(case, target, ctx, done):
    """`setup` callables run before the case; `setup_once` callables only before the first case of
    the run that names them. `normalize` maps the actual standard output and files before they
    are compared (for texts that vary per run, such as modified times). With `console` the
    Windows program's standard output is a console (a terminal, UTF-8 under Wine)."""
    lang = case.get("lang", "en")
    args = [expand(a, ctx) for a in case["args"]]
    for setup in case.get("setup_once", []):
        if setup not in done:
            setup(ctx)
            done.append(setup)
    for setup in case.get("setup", []):
        setup(ctx)
    env = target.env(lang)
    env.update(case.get("env", {}))  # a case's own settings, such as another time zone
    if case.get("console"):
        env["KESTRUN_WINE_CONSOLE"] = "2"
    # `cwd`: a folder below the case's folder (bytes) to run in, made by a setup step.
    cwd = os.path.join(os.fsencode(ctx["tmp"]), case["cwd"]) if "cwd" in case else ctx["tmp"]
    result = subprocess.run(target.command(args, case.get("wow64", False)), stdin=subprocess.DEVNULL,
                            capture_output=True, env=env, cwd=cwd, timeout=target.timeout)
    normalize = case.get("normalize", lambda data: data)
    stdout = normalize(terminal_text(result.stdout) if case.get("console") else result.stdout)
    problems = []
    if "pipe" in case:
        # `pipe`: a shell command that takes kestrun's standard output; its own output is compared.
        piped = subprocess.run(["sh", "-c", case["pipe"]], input=result.stdout, capture_output=True, env=env,
                               cwd=cwd, timeout=120)
        if piped.returncode != 0:
            problems.append(f"pipe exit code {piped.returncode}: {piped.stderr[:400]!r}")
        stdout = piped.stdout
    if result.returncode != 0:
        problems.append(f"exit code {result.returncode}")
    for stream, actual in (("stdout", stdout), ("stderr", result.stderr)):
        expected = case.get(stream, "")
        if isinstance(expected, re.Pattern):
            text = actual.replace(b"\r\n", b"\n").decode(target.encoding(lang), errors="replace")
            if not expected.fullmatch(text):
                problems.append(f"{stream}: {actual!r} does not match {expected.pattern!r}")
            continue
        if callable(expected):
            expected = expected(target, ctx)
        if isinstance(expected, bytes):
            expected_bytes = expected
        elif case.get("console") and stream == "stdout":
            expected_bytes = expand(expected, ctx).encode("utf-8")
        else:
            expected_bytes = encode_stream(expand(expected, ctx), target, lang)
        if actual != expected_bytes:
            problems.append(f"{stream}:\n  expected {expected_bytes[:400]!r}\n  actual   {actual[:400]!r}")
    for path, expected in case.get("files", {}).items():
        # A name given as bytes is the file system's own name (a name no locale may decode).
        full = os.path.join(os.fsencode(ctx["tmp"]) if isinstance(path, bytes) else ctx["tmp"], path)
        actual = normalize(open(full, "rb").read()) if os.path.exists(full) else None
        if callable(expected):
            expected = expected(target, ctx)
        if actual != expected:
            problems.append(f"file {path}:\n  expected {expected!r:.400}\n  actual   {actual!r:.400}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--os", default="posix")
    parser.add_argument("--width", default="64")
    # The real hives made on Windows (the build's KESTRUN_SHARED_HIVES); the cases that read them
    # are skipped when the folder is missing.
    parser.add_argument("--shared-hives", required=True)
    parser.add_argument("-k", default="", help="only cases whose name contains this text")
    opts = parser.parse_args()
    target = Target(os.path.abspath(opts.binary), opts.os, opts.width, os.path.abspath(opts.build_dir))
    cases = load_cases()
    problems = unknown_keys(cases)
    if problems:
        print("\n".join(problems))
        return 1
    # The cases of this OS (and of `-k`): those left out below are counted as skipped.
    own = [c for c in cases if (not c.get("only") or c["only"] == opts.os) and opts.k in c["name"]]
    if not target.runnable():
        print(f"e2e: this machine cannot run this build: 0 passed, 0 failed, {len(own)} skipped")
        return 77
    named = {(case["table"], case["name"]) for case in cases}
    missing = [f"{table}: {name}" for table, name in SMALL_SUBSET if (table, name) not in named]
    if missing:
        print("e2e: the 32-bit subsets name cases that do not exist:", "; ".join(missing))
        return 1
    subset = None
    if target.emulated:
        subset = EMULATED_SUBSET
        print(f"e2e: 32-bit code runs here only under an emulator: {len(subset)} cases run, "
              "in a 64-bit prefix; the others are skipped")
    elif target.wine and target.width == "32" and os.environ.get("KESTRUN_SMALL_SUITE") == "1":
        subset = SMALL_SUBSET
        print(f"e2e: the small machines' suite: {len(subset)} cases of the 32-bit build run; the others are skipped")
    if subset is not None:
        cases = [case for case in cases if (case["table"], case["name"]) in subset]
    shared_hives = os.path.abspath(opts.shared_hives)
    shared = os.path.isdir(shared_hives)
    if not shared:
        print(f"e2e: SKIP the cases of the shared real hives: {shared_hives} is missing")
    done = []

    def run_one(case):
        # `shared`: the case reads the shared hives in a setup step or an expected-output callable
        # (a case that names them in its arguments needs no mark).
        if not shared and (case.get("shared") or any(("{hives}" if isinstance(arg, str) else b"{hives}") in arg
                                                      for arg in case["args"])):
            return None
        # `skip`: a callable that gives the reason this machine cannot run the case, or None.
        reason = case.get("skip", lambda target: None)(target)
        if reason:
            print(f"SKIP {case['table']}: {case['name']}: {reason}")
            return None
        with tempfile.TemporaryDirectory() as tmp:
            ctx = {"tmp": tmp, "hives": shared_hives, "fixtures": os.path.join(SOURCE_DIR, "tests", "fixtures"),
                   "build": opts.build_dir, "target": target}
            return run_case(case, target, ctx, done)

    ran = [c for c in cases if not c.get("only") or c["only"] == opts.os]
    return run_cases(ran, run_one, "e2e", opts.k, skipped=len(own) - sum(opts.k in c["name"] for c in ran))


if __name__ == "__main__":
    sys.exit(main())
