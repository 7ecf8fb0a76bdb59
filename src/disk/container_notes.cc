/*
 * Works out which container a path runs through and records what is wrong with it. ZIP archives
 * are tried first, at each '#' from the right, then the image readings of the path; the first that
 * opens decides the answer.
 */
#include "disk/container_notes.h"

#include "disk/container.h"
#include "disk/image_path.h"
#include "disk/zip_archive.h"

bool containerNotesFor(std::u16string_view path, ContainerNotes& out) {
  // A ZIP member whose header, data or directory lie outside the archive.
  for (std::size_t at = path.rfind(u'#'); at != std::u16string_view::npos && at != 0; at = path.rfind(u'#', at - 1)) {
    std::shared_ptr<const ZipArchive> archive;
    const DiskStatus s = openZipArchive(path.substr(0, at), archive);
    // This prefix names no archive, so a '#' further left is tried: "a.zip#b#c" gives "a.zip#b",
    // then "a.zip".
    if (s == DiskStatus::NotFound) continue;
    ZipMember member;
    out.container.assign(path.substr(0, at));
    out.damaged = s == DiskStatus::Damaged || archive->damaged ||
                  openZipMember(archive, path.substr(at + 1), member) == DiskStatus::Damaged;
    return true;
  }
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
