#pragma once
// The records of the machine-readable listing: one JSON object per key, one line each, with the
// key's values in an array. A line is composed in pieces (head, values, end) so that the walk can
// hand each piece to the writer as it goes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

/// What a record says it was found as: a live one says nothing, a deleted one `"deleted":true`,
/// one found in a part of the hive that could not be read `"damaged":true`.
enum class JsonMark : std::uint8_t { None, Deleted, Damaged };

/// What a key record says before its values.
struct JsonKeyHead {
  std::u16string_view path{};       ///< the header's text without the brackets
  bool hasModified = true;          ///< false for the blocks of unassociated and damaged records
  std::uint64_t modified = 0;       ///< UTC FILETIME
  std::u16string_view className{};  ///< empty: no "class" field
  JsonMark mark = JsonMark::None;
  std::u16string_view hive{};  ///< the hive file's full path; empty: no "hive" field
  bool incomplete = false;     ///< parts of the key could not be read
};

/// Appends `{"path":…,"modified":…,"class":…,"deleted":true,"hive":…,"incomplete":true,"values":[`
/// (optional fields only when present; `"damaged":true` where `"deleted":true` stands).
void appendJsonKeyHead(const JsonKeyHead& head, std::string& out);

/// Appends what closes a key record and its line: `]}` and a line feed.
void appendJsonKeyEnd(std::string& out);

/// Appends the whole line of a key that could not be opened: `{"path":…,"error":…}` and a line feed.
void appendJsonKeyError(std::u16string_view path, std::string& out);

/// Appends that record's fields, `{"path":…,"error":"cannot be opened"`, left open for a record
/// that says more of the key.
void appendJsonKeyErrorFields(std::u16string_view path, std::string& out);

/// Appends one value object: `name` ("" for the default value), `type` as the listing names it,
/// `data` by type (a string, an array of strings, a number, or hex digits; null when the data was
/// not recovered or a number has the wrong size), `raw` (the stored bytes in hex) when `data`
/// stored back would not give those bytes, and `"deleted":true` for a deleted value (or
/// `"damaged":true`, by `mark`). The caller puts the "," between two values.
void appendJsonValue(std::uint32_t type, std::u16string_view name, std::span<const std::byte> data, bool recovered,
                     JsonMark mark, std::string& out);

/// Appends the fields of a value object that follow its name, `"type":…,"data":…` and `,"raw":…`
/// where the object has it, without braces.
void appendJsonValueFields(std::uint32_t type, std::span<const std::byte> data, bool recovered, std::string& out);
