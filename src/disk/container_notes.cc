#include "disk/container_notes.h"

#include "disk/container.h"
#include "disk/image_path.h"

bool containerNotesFor(std::u16string_view path, ContainerNotes& out) {
  for (const ImagePathParts& parts : imagePathReadings(path)) {
    std::shared_ptr<const Container> container;
    if (openContainer(parts.image, container) != DiskStatus::Ok) continue;
    out.container = parts.image;
    out.damaged = containerDamaged(*container);
    out.missingParent = containerMissingParent(*container);
    out.logUnapplied = containerLogUnapplied(*container);
    return true;
  }
  return false;
}
