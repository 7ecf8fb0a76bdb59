"""Listings of the small fixture hives (tests/fixtures/README.md) against golden listings (see
goldens.py): key blocks and the empty lines between them, class lines, "/o", "/l", "/e", names
typed in another case, the date, type and search filters, and the key-names-only mode.

Times are local: the runner sets TZ=UTC, and the cases marked TOKYO run nine hours east of it (Wine
takes its time zone from TZ too). Redirected stdout is compared on every OS for plain ASCII
listings, and on Linux (UTF-8) for the others, which a Windows code page cannot hold."""
from goldens import as_output_file, golden_text, listing_to_file, listing_to_stdout

FILTERS = "{fixtures}/filters.hiv"
DAMAGED = "{fixtures}/damaged.hiv"
SAMPLE = "{fixtures}/sample.hiv"
DELETED = "{fixtures}/deleted.hiv"
TAIL = "{fixtures}/tail.hiv"
NAMES = "{fixtures}/names.hiv"
LISTS = "{fixtures}/lists.hiv"
TOKYO = {"TZ": "Asia/Tokyo"}  # UTC+9 all year: the offset in force is the same on any day
CUT = "2024/02/01 08:30"      # Dated\AtDate's last write, to the tick

# (golden under golden/listing/, hive, key name, options[, environment])
LISTINGS = [
    # Blocks, empty lines, class lines, every rendering; the sample hive as its README shows it.
    ("filters_s", FILTERS, "\\", ["/s"]),
    ("sample_s", SAMPLE, "\\", ["/s"]),
    ("sample_s_o", SAMPLE, "\\", ["/s", "/o"]),
    # "/o": (@) first, then A-Z folded to a-z only, code unit by code unit, a prefix first.
    ("order_o", FILTERS, "Order", ["/o"]),
    ("order_o_l", FILTERS, "Order", ["/o", "/l"]),
    ("alpha_s_l", FILTERS, "Alpha", ["/s", "/l"]),
    # The start key in its stored case, found with the fold the key-name lookup uses: beyond A-Z
    # too, so "ärger" typed shows the stored "Ärger".
    ("stored_case", FILTERS, "alpha\\sUB\\", ["/s"]),
    ("stored_case_ascii_fold", FILTERS, "MIXED\\ÄRGER", ["/b"]),
    ("stored_case_unicode_fold", FILTERS, "mixed\\ärger", ["/b"]),
    # "/e" on a subkey that cannot be opened; the value whose data cannot be read is skipped.
    ("damaged_s", DAMAGED, "\\", ["/s"]),
    ("damaged_s_e", DAMAGED, "\\", ["/s", "/e"]),
    ("damaged_s_e_first_line", DAMAGED, "\\", ["/s", "/e", "/fk", "zed"]),
    ("damaged_b_s_e", DAMAGED, "\\", ["/b", "/s", "/e"]),
    ("damaged_bs_e", DAMAGED, "Vendor\\Broken", ["/bs", "/e"]),
    # "/d": at the cut is listed, a tick before is not, an older key's newer subkeys are.
    ("date", FILTERS, "Dated", ["/s", "/d", CUT]),
    ("date_tokyo", FILTERS, "Dated", ["/s", "/d", "2024/02/01 17:30"], TOKYO),
    ("date_b_s", FILTERS, "Dated", ["/b", "/s", "/d", CUT + ":00"]),
    ("date_bs", FILTERS, "Dated", ["/bs", "/d", CUT]),
    # The form "/j" writes is UTC in any zone: the same cut nine hours east; a tick after the cut
    # leaves the key at it out.
    ("date_tokyo", FILTERS, "Dated", ["/s", "/d", "2024-02-01T08:30Z"], TOKYO),
    ("date_utc_tick_after", FILTERS, "Dated", ["/s", "/d", "2024-02-01T08:30:00.0000001Z"]),
    # "/t", one class at a time, over the whole hive.
    ("type_s", FILTERS, "\\", ["/s", "/ts"]),
    ("type_n", FILTERS, "\\", ["/s", "/tn"]),
    ("type_b", FILTERS, "\\", ["/s", "/tb"]),
    ("type_o", FILTERS, "\\", ["/s", "/to"]),
    ("sample_type_o", SAMPLE, "\\", ["/s", "/to"]),  # the resource types and an unknown one
    # "/f" in its shapes.
    ("find_all_targets", FILTERS, "\\", ["/s", "/f", "widget"]),
    ("find_key", FILTERS, "\\", ["/s", "/fk", "sub"]),
    ("find_key_without_values", FILTERS, "\\", ["/s", "/fk", "inn"]),
    ("find_key_and_type", FILTERS, "\\", ["/s", "/fk", "sub", "/tn"]),
    ("find_key_subkeys_exact", FILTERS, "\\", ["/s", "/fkse", "sub"]),
    ("find_key_or_value_name", FILTERS, "\\", ["/s", "/fkn", "sub"]),
    ("find_key_then_value_name", FILTERS, "\\", ["/s", "/fk", "alpha", "/fn", "name"]),
    ("find_value_name", FILTERS, "\\", ["/s", "/fn", "path"]),
    ("find_value_name_default", FILTERS, "\\", ["/s", "/fne", "(@)"]),
    ("find_value_name_all_values", FILTERS, "\\", ["/s", "/fna", "count"]),
    ("find_data", FILTERS, "\\", ["/s", "/fd", "234"]),
    ("find_data_exact_separators", FILTERS, "\\", ["/s", "/fde", "1,234,567"]),
    ("find_data_exact_hex", FILTERS, "\\", ["/s", "/fde", "0x0012d687"]),
    ("find_data_exact_hex_case", FILTERS, "\\", ["/s", "/fdec", "0x0012d687"]),
    ("find_data_exact_part_of_number", FILTERS, "\\", ["/s", "/fde", "12345"]),
    ("find_data_exact_multi_sz", FILTERS, "\\", ["/s", "/fde", "two"]),
    ("find_data_exact_bytes", FILTERS, "\\", ["/s", "/fde", "41 42"]),
    ("find_data_exact_characters", FILTERS, "\\", ["/s", "/fde", "AB"]),
    ("find_data_exact_tab_piece", FILTERS, "\\", ["/s", "/fde", "right"]),
    ("find_data_exact_tab_whole", FILTERS, "\\", ["/s", "/fde", "left\tright"]),
    ("find_folds_a_to_z_only", FILTERS, "\\", ["/b", "/s", "/fk", "ärger"]),
    ("find_folds_a_to_z", FILTERS, "\\", ["/b", "/s", "/fk", "ÄRGER"]),
    # "/b" and "/bs".
    ("b", FILTERS, "Alpha", ["/b"]),
    ("b_s", FILTERS, "\\", ["/b", "/s"]),
    ("b_s_value_name", FILTERS, "\\", ["/b", "/s", "/fn", "path"]),
    ("bs", FILTERS, "Alpha", ["/bs"]),
    ("bs_root", FILTERS, "\\", ["/bs"]),
    ("bs_key_fails_search", FILTERS, "Alpha", ["/bs", "/fk", "nothing"]),
    # "/u": deleted keys after their live siblings, deleted values after the live ones, what no
    # key claims in a last block (from the root with "/s" only); without "/u" the live tree alone.
    ("deleted_s", DELETED, "\\", ["/s"]),
    ("deleted_s_u", DELETED, "\\", ["/s", "/u"]),
    ("deleted_s_u_o_l", DELETED, "\\", ["/s", "/u", "/o", "/l"]),
    ("deleted_u_start_key", DELETED, "spare", ["/u", "/U"]),
    ("deleted_b_s_u", DELETED, "\\", ["/b", "/s", "/u"]),
    ("deleted_bs_u", DELETED, "\\", ["/bs", "/u"]),
    ("deleted_s_u_find_value", DELETED, "\\", ["/s", "/u", "/fn", "e"]),
    # "/u" reads the whole file: records left past the bins, where the file was not cut back with
    # its hive, are found there; without "/u" nothing past the bins is read.
    ("tail_s", TAIL, "\\", ["/s"]),
    ("tail_s_u", TAIL, "\\", ["/s", "/u"]),
    # Shapes of real hives: names with CR LF, U+0000, Latin-1 and UTF-16 characters, strings with
    # and without terminator, multi-strings, big data; a name typed as U+00FF finds the UTF-16 U+0178,
    # shown as stored, never the compressed byte 0x9F beside it.
    ("names_s", NAMES, "\\", ["/s"]),
    ("names_folds_to_utf16", NAMES, "\u00ff", ["/s"]),
    # Lists: an index root of leaves, an unsorted one, two keys of one name, a list borrowed from
    # another key (its keys are shown, not entered), an entry that is no key; keys found by name
    # through each.
    ("lists_s", LISTS, "\\", ["/s"]),
    ("lists_unsorted_lookup", LISTS, "WRONG\\C", []),
    ("lists_index_root_lookup", LISTS, "many\\13\\FIND_ME", []),
    # A file cut short inside its bins: what lies in the lost part is left out.
    ("truncated_s", "{fixtures}/truncated.hiv", "\\", ["/s"]),
]

# The listings that meet a part of their hive that could not be read: told once, on stderr.
DAMAGE_TOLD = {"damaged_s", "damaged_s_e", "damaged_s_e_first_line", "damaged_b_s_e", "lists_s", "truncated_s"}
HIVE_DAMAGED = " - Hive is damaged; parts of it could not be read.\n"

CASES = []
for golden, hive, key, options, *rest in LISTINGS:
    env = rest[0] if rest else {}
    args = ["/h", hive, key] + options
    name = " ".join(["listing", golden] + options)
    extra = {"env": env} if env else {}
    if golden in DAMAGE_TOLD:
        extra["stderr"] = hive + HIVE_DAMAGED
    CASES.append(listing_to_file(name, args, "listing/" + golden, **extra))
    if not golden_text("listing/" + golden).isascii():
        extra["only"] = "posix"
    CASES.append(listing_to_stdout(name, args, "listing/" + golden, **extra))

# A subkey entry that leads back up the path names no key that can be opened.
CASES.append(dict(name="listing start key through a loop", args=["/h", DAMAGED, "Vendor\\Broken\\Vendor", "/s"],
                  stderr="Vendor\\Broken\\Vendor - Key was not found.\n"))

# Bytes after the last bin: listed as the hive without them.
CASES.append(listing_to_file("listing garbage.hiv /s", ["/h", "{fixtures}/garbage.hiv", "\\", "/s"], "listing/sample_s"))

# Damaged bins: a bin whose header alone was hit is listed, one whose cells are broken too is not,
# and the bins after it are; told once, after the listing's own notices. "/u" reports nothing of
# the lost bin as deleted.
BINS = "{fixtures}/bins.hiv"
BINS_DAMAGED_EN = BINS + " - Hive is damaged; parts of it could not be read.\n"
BINS_DAMAGED_JA = BINS + " - ハイブが破損しています。一部を読み取れませんでした。\n"
# "/u" lists what C's unreadable bin holds (the live C, and the free Stray beside it) in the block
# of damaged parts, marked <Damaged>, never as deleted.
for _golden, _options in [("bins_s", ["/s"]), ("bins_s_u", ["/s", "/u"]), ("bins_b_s_u", ["/b", "/s", "/u"]),
                          ("bins_s_u_o_l", ["/s", "/u", "/o", "/l"])]:
    _args = ["/h", BINS, "\\"] + _options
    _name = " ".join(["listing", _golden] + _options)
    CASES.append(listing_to_file(_name, _args, "listing/" + _golden, stderr=BINS_DAMAGED_EN))
    CASES.append(listing_to_stdout(_name, _args, "listing/" + _golden, stderr=BINS_DAMAGED_EN))
CASES.append(listing_to_file("listing bins_s Japanese notice", ["/h", BINS, "\\", "/s"], "listing/bins_s",
                             lang="ja", stderr=BINS_DAMAGED_JA))
CASES.append(dict(name="listing bins /b /s /e", args=["/h", BINS, "\\", "/b", "/s", "/e"],
                  stdout="HKEY_HIVE\nError: HKEY_HIVE - Parts of this key could not be read.\n"
                         "HKEY_HIVE\\A\nHKEY_HIVE\\B\nHKEY_HIVE\\D\n", stderr=BINS_DAMAGED_EN))

# Damage that lost nothing (a bin header hit, a bin size grown over the next bin): the whole
# listing, then the notice that the damaged parts were repaired.
HEALED = "{fixtures}/healed.hiv"
HEALED_EN = HEALED + " - Hive is damaged; its damaged parts were repaired.\n"
HEALED_JA = HEALED + " - ハイブが破損していますが、破損した部分を修復して読み取りました。\n"
CASES.append(listing_to_file("listing healed_s /s", ["/h", HEALED, "\\", "/s"], "listing/healed_s", stderr=HEALED_EN))
CASES.append(listing_to_stdout("listing healed_s /s", ["/h", HEALED, "\\", "/s"], "listing/healed_s", stderr=HEALED_EN))
CASES.append(listing_to_file("listing healed_s Japanese notice", ["/h", HEALED, "\\", "/s"], "listing/healed_s",
                             lang="ja", stderr=HEALED_JA))

# "/e" names the key whose value could not be read, after its values, in the run's language.
PARTS_EN = " - Parts of this key could not be read."
PARTS_JA = " - このキーの一部を読み取れませんでした。"
CASES.append(dict(name="listing damaged_s_e Japanese", args=["/h", DAMAGED, "\\", "/s", "/e", "/n", "out.txt"], lang="ja",
                  files={"out.txt": as_output_file(golden_text("listing/damaged_s_e").replace(PARTS_EN, PARTS_JA))},
                  stderr=DAMAGED + " - ハイブが破損しています。一部を読み取れませんでした。\n"))
