""""/m": the hive's root shown as the given key in every form. The expected text is the golden
listing without "/m", with the root's name replaced where a path begins (headers, "/b" lines,
"path" fields), so a path that merely holds the text is left alone."""
import re

from cases_json import SETTINGS, copy_sample, settings_bytes
from goldens import as_output_file, golden_text

FILTERS = "{fixtures}/filters.hiv"
SAMPLE = "{fixtures}/sample.hiv"
SHOWN = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Käse"


def renamed(text, shown=SHOWN):
    return re.sub(r"^(\[?)HKEY_HIVE(?=[\\\]\n])", lambda m: m.group(1) + shown, text, flags=re.M)


# (golden under golden/listing/, hive, key name, options)
FORMS = [
    ("sample_s", SAMPLE, "\\", ["/s"]),
    ("b_s", FILTERS, "\\", ["/b", "/s"]),
    ("bs", FILTERS, "Alpha", ["/bs"]),
    # The key search below the root does not see the shown name.
    ("find_key_subkeys_exact", FILTERS, "\\", ["/s", "/fkse", "sub"]),
]

CASES = []
for golden, hive, key, options in FORMS:
    args = ["/h", hive, "/m", "hklm\\SOFTWARE\\Käse", key] + options
    expected = renamed(golden_text("listing/" + golden))
    assert expected != golden_text("listing/" + golden)
    CASES.append(dict(name=f"m {golden} to file", args=args + ["/n", "out.txt"],
                      files={"out.txt": as_output_file(expected)}))
    CASES.append(dict(name=f"m {golden} to stdout", args=args, stdout=expected, only="posix"))

CASES += [
    dict(name="m: the root key in long form, any case", args=["/h", FILTERS, "Alpha", "/bs", "/M", "hkey_Users"],
         stdout=renamed(golden_text("listing/bs"), "HKEY_USERS")),
    dict(name="m j", args=["/h", "sample.hiv", "/m", "HKCU\\Software\\Käse", SETTINGS, "/j"], setup=[copy_sample],
         stdout=lambda target, ctx: settings_bytes(target, ctx).replace(
             b'"path":"HKEY_HIVE', '"path":"HKEY_CURRENT_USER\\\\Software\\\\Käse'.encode())),
]

# The comparison: its text (marked headers) and its JSON paths, against the same run without "/m".
from cases_regfile import run_kestrun  # noqa: E402

PAIR = ["/h", "{fixtures}/compare_current.hiv", "/c", "{fixtures}/compare_base.hiv", "\\Software", "/s"]


def compared_renamed(form, rename):
    return lambda target, ctx: rename(run_kestrun(target, ctx, PAIR + form).decode("utf-8")).encode("utf-8")


CASES += [
    dict(name="m c text", args=PAIR + ["/m", "HKLM\\SOFTWARE"], only="posix",
         stdout=compared_renamed([], lambda text: re.sub(r"^([ +-]\[)HKEY_HIVE(?=[\\\]])", r"\1HKEY_LOCAL_MACHINE\\SOFTWARE",
                                                           text, flags=re.M))),
    dict(name="m c j", args=PAIR + ["/j", "/m", "HKLM\\SOFTWARE"],
         stdout=compared_renamed(["/j"], lambda text: text.replace('"path":"HKEY_HIVE',
                                                                  '"path":"HKEY_LOCAL_MACHINE\\\\SOFTWARE'))),
]
