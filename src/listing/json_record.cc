#include "listing/json_record.h"

#include <array>

#include "listing/json_text.h"
#include "listing/value_render.h"
#include "platform/registry_types.h"
#include "text/data_units.h"

namespace {

constexpr std::uint32_t kNamedTypes = REG_QWORD + 1;  // REG_NONE to REG_QWORD

// The listing's type name of `type` as a quoted JSON string. The named types are made once.
void appendTypeField(std::uint32_t type, std::string& out) {
  static const std::array<std::string, kNamedTypes> named = [] {
    std::array<std::string, kNamedTypes> names;
    std::u16string name;
    for (std::uint32_t t = 0; t < kNamedTypes; ++t) {
      name.clear();
      appendTypeName(t, name);
      appendJsonString(name, names[t]);
    }
    return names;
  }();
  if (type < kNamedTypes) {
    out.append(named[type]);
    return;
  }
  std::u16string name;
  appendTypeName(type, name);
  appendJsonString(name, out);
}

// The string up to its terminator; true when the bytes are that text and one zero unit.
bool appendStringData(std::span<const std::byte> data, std::string& out) {
  const std::size_t end = appendJsonStringFromData(data, 0, true, out);
  return data.size() == 2 * end + 2;
}

// The non-empty elements, as the listing shows them; true when the bytes are exactly those
// elements, each closed by a zero unit, and one more zero unit after the last.
bool appendStringListData(std::span<const std::byte> data, std::string& out) {
  const std::size_t units = dataUnitCount(data);
  bool exact = data.size() % 2 == 0 && units > 0;
  bool first = true;
  out.push_back('[');
  for (std::size_t i = 0; i < units;) {
    if (dataUnitAt(data, i) == 0) {
      if (i + 1 != units) exact = false;  // an empty element before the final terminator
      ++i;
      continue;
    }
    if (!first) out.push_back(',');
    first = false;
    const std::size_t end = appendJsonStringFromData(data, i, true, out);
    if (end + 1 >= units) exact = false;  // unterminated, or no terminator after the last element
    i = end + 1;
  }
  out.push_back(']');
  return exact;
}

// A number of exactly `width` bytes; false (and nothing appended) for any other size.
bool appendNumberData(std::span<const std::byte> data, std::size_t width, bool bigEndian, std::string& out) {
  if (data.size() != width) return false;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t at = bigEndian ? width - 1 - i : i;
    value |= std::to_integer<std::uint64_t>(data[at]) << (8 * i);
  }
  appendJsonNumber(value, out);
  return true;
}

void appendJsonMark(JsonMark mark, std::string& out) {
  if (mark == JsonMark::Deleted) out.append(",\"deleted\":true");
  if (mark == JsonMark::Damaged) out.append(",\"damaged\":true");
}

}  // namespace

void appendJsonKeyHead(const JsonKeyHead& head, std::string& out) {
  out.append("{\"path\":");
  appendJsonString(head.path, out);
  if (head.hasModified) {
    out.append(",\"modified\":");
    appendJsonTime(head.modified, out);
  }
  if (!head.className.empty()) {
    out.append(",\"class\":");
    appendJsonString(head.className, out);
  }
  appendJsonMark(head.mark, out);
  if (!head.hive.empty()) {
    out.append(",\"hive\":");
    appendJsonString(head.hive, out);
  }
  if (head.incomplete) out.append(",\"incomplete\":true");
  out.append(",\"values\":[");
}

void appendJsonKeyEnd(std::string& out) { out.append("]}\n"); }

void appendJsonKeyErrorFields(std::u16string_view path, std::string& out) {
  out.append("{\"path\":");
  appendJsonString(path, out);
  out.append(",\"error\":\"cannot be opened\"");
}

void appendJsonKeyError(std::u16string_view path, std::string& out) {
  appendJsonKeyErrorFields(path, out);
  out.append("}\n");
}

void appendJsonValue(std::uint32_t type, std::u16string_view name, std::span<const std::byte> data, bool recovered,
                     JsonMark mark, std::string& out) {
  out.append("{\"name\":");
  appendJsonString(name, out);
  out.push_back(',');
  appendJsonValueFields(type, data, recovered, out);
  appendJsonMark(mark, out);
  out.push_back('}');
}

void appendJsonValueFields(std::uint32_t type, std::span<const std::byte> data, bool recovered, std::string& out) {
  out.append("\"type\":");
  appendTypeField(type, out);
  out.append(",\"data\":");
  bool exact = true;
  if (!recovered) {
    out.append("null");
    exact = data.empty();
  } else if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK) {
    exact = appendStringData(data, out);
  } else if (type == REG_MULTI_SZ) {
    exact = appendStringListData(data, out);
  } else if (type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN || type == REG_QWORD) {
    exact = appendNumberData(data, type == REG_QWORD ? 8 : 4, type == REG_DWORD_BIG_ENDIAN, out);
    if (!exact) out.append("null");
  } else {
    appendJsonHex(data, out);
  }
  if (!exact) {
    out.append(",\"raw\":");
    appendJsonHex(data, out);
  }
}
