#pragma once
// Rendering of value data into listing text and search text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

/// Type name as shown in the listing ("REG_SZ", ..., "REG_%X" for unknown numbers); appended to `out`.
void appendTypeName(std::uint32_t type, std::u16string& out);

/// Type class bit of `type` (typeStrings, typeNumbers, typeBinary or typeOther).
std::uint8_t typeClassOf(std::uint32_t type);

/// Appends the rendered data (`dataText`) to `text` and, when `search` is non-null, the data search text.
void renderData(std::uint32_t type, std::span<const std::byte> data, std::u16string& text,
                std::u16string* search);
