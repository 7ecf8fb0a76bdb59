#pragma once
// One entry of a folder of a file system in an image, as every file system reader lists it.
#include <cstdint>
#include <string>

struct DiskEntry {
  std::u16string name;
  bool isFolder = false;
  std::uint64_t size = 0;     ///< as the folder records it; an opened file tells its own
  std::uint64_t fileRef = 0;  ///< the same for every name of one file (hard links)
};

/// Splits the last component of a path at its first ':' into the name and the stream
/// ("hive:extra" -> "hive", "extra"); a trailing ":$DATA" names the unnamed stream.
inline void splitStreamName(std::u16string_view component, std::u16string_view& name, std::u16string_view& stream) {
  const std::size_t colon = component.find(u':');
  name = component.substr(0, colon);
  stream = colon == std::u16string_view::npos ? std::u16string_view{} : component.substr(colon + 1);
  if (const std::size_t type = stream.find(u':'); type != std::u16string_view::npos) stream = stream.substr(0, type);
}
