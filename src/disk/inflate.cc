#include "disk/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

DiskStatus inflateInto(std::span<const std::byte> in, std::span<std::byte> room, std::size_t least,
                       InflateForm form, std::size_t& done) {
  z_stream z{};
  if (inflateInit2(&z, form == InflateForm::Raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) return DiskStatus::NoMemory;
  // zlib counts in uInt: a span past its range is fed in parts.
  int status = Z_OK;
  std::size_t inAt = 0, outAt = 0;
  while (status == Z_OK) {
    const std::size_t inPart = std::min<std::size_t>(in.size() - inAt, UINT_MAX);
    const std::size_t outPart = std::min<std::size_t>(room.size() - outAt, UINT_MAX);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data() + inAt));
    z.avail_in = static_cast<uInt>(inPart);
    z.next_out = reinterpret_cast<Bytef*>(room.data() + outAt);
    z.avail_out = static_cast<uInt>(outPart);
    status = inflate(&z, Z_NO_FLUSH);
    inAt += inPart - z.avail_in;
    outAt += outPart - z.avail_out;
    if (status == Z_OK && z.avail_out != 0 && z.avail_in != 0) continue;
    if (status == Z_OK && (outAt == room.size() || inAt == in.size())) break;
  }
  inflateEnd(&z);
  // A stream that fills the room before its end is read as far as the room: the rest is not asked.
  const bool whole = status == Z_STREAM_END || (status == Z_OK && outAt == room.size());
  if (!whole || outAt < least) return DiskStatus::Damaged;
  done = outAt;
  return DiskStatus::Ok;
}
