"""Hive listings of the shared real hives against golden listings (see goldens.py). Redirected
stdout is compared only for plain ASCII listings, which every code page under Wine can hold."""
from goldens import golden_text, listing_to_file, listing_to_stdout

SHARED = ["BadListHive", "BigDataHive", "BogusKeyNamesHive", "CompHive", "DuplicateSubkeysHive",
          "EmptyHive", "ExtendedASCIIHive", "GarbageHive", "ManySubkeysHive", "MultiSzHive",
          "StringValuesHive", "TruncatedHive", "UnicodeHive", "WrongOrderHive"]

# GarbageHive's base block checksum is wrong: a dirty hive, listed as stored, with no logs beside it.
NOTICES = {"GarbageHive": "{hives}/GarbageHive - Hive is dirty; no transaction log could be applied.\n",
           "TruncatedHive": "{hives}/TruncatedHive - Hive is damaged; parts of it could not be read.\n"}

CASES = []
for hive in SHARED:
    args = ["/h", "{hives}/" + hive, "\\", "/s"]
    extra = {"stderr": NOTICES[hive]} if hive in NOTICES else {}
    CASES.append(listing_to_file(hive, args, hive, **extra))
    if golden_text(hive).isascii():
        CASES.append(listing_to_stdout(hive, args, hive, **extra))
