#pragma once
// What the front end tells of a container on the way to a file inside it (IMAGE#pN/PATH where
// IMAGE is an E01, a VHD, ...): parts of it that could not be read, a parent disk that is not
// where it names it, or a log that was not replayed.
#include <string>
#include <string_view>

struct ContainerNotes {
  std::u16string container;      ///< its path, as the argument gives it
  bool damaged = false;          ///< parts of the container could not be read
  std::u16string missingParent;  ///< the parent (or backing file) it names, when not found
  bool logUnapplied = false;     ///< a VHDX whose log holds writes not yet in place: not read
};

/// Fills `out` for the first reading of `path` whose image is a container or a ZIP archive. False
/// (`out` untouched) when none is: a plain file, a raw image, or no image at all.
[[nodiscard]] bool containerNotesFor(std::u16string_view path, ContainerNotes& out);
