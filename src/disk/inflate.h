#pragma once
// zlib streams of containers (E01 chunks, QCOW2 clusters, ZIP members) inflated into a fixed room.
#include <cstddef>
#include <span>

#include "disk/disk_status.h"

enum class InflateForm : unsigned char { Zlib, Raw };

/// Inflates `in` into `room`; `done` gets the count written. Damaged when the stream is broken,
/// its check fails, or it ends before `least` bytes; what is past `room` is never written.
[[nodiscard]] DiskStatus inflateInto(std::span<const std::byte> in, std::span<std::byte> room, std::size_t least,
                                     InflateForm form, std::size_t& done);
