#pragma once
// Outcome of the disk readers. What could not be read (Damaged, ReadFailed) is never NotFound: a
// caller tells the user that parts of the image could not be read, not that a file is absent.
#include <cstdint>

enum class DiskStatus : std::uint8_t {
  Ok,
  NotFound,      ///< the path names nothing that the structures, all read, hold
  Damaged,       ///< a structure that does not fit its bounds, its signature or the image
  ReadFailed,    ///< the OS could not read the image, or it ended early
  NotSupported,  ///< sound, but of a kind this reader does not read (an encrypted file)
  NoMemory,      ///< a size the image declares could not be allocated
};
