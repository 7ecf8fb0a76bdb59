/*
 * Recognises a disk container by its first and last bytes, opens it with the reader for its kind,
 * and sends later reads and queries to that same reader. The kind field is what ties this
 * together: openKind sets it before the reader runs, and reading, the damage queries and the
 * destructor all switch on it. Only the image member that matches kind is in use. A container
 * reaches the caller only after its reader has succeeded, and is closed when its last shared_ptr
 * goes.
 */
#include "disk/container.h"

namespace {

DiskStatus openKind(ContainerFile file, Container& c) {
  std::byte head[512] = {};
  std::byte tail[512] = {};
  // A file shorter than 512 bytes is tested by the bytes it has: one of 100 bytes gives a head of
  // 100, its tail is not read, and the VHD test below is skipped.
  const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, sizeof head));
  if (readContainerFile(file, 0, std::span(head).first(headSize)) != DiskStatus::Ok ||
      (file.size >= 512 && readContainerFile(file, file.size - 512, tail) != DiskStatus::Ok)) {
    return DiskStatus::ReadFailed;
  }
  if (isEwfHeader(std::span(head).first(headSize))) {
    // Set before opening, because a failed open is cleaned up by kind, in openFrom and in the
    // destructor.
    c.kind = ContainerKind::Ewf;
    if (const DiskStatus s = openEwf(file, c.ewf); s != DiskStatus::Ok) return s;
    c.size = c.ewf.size;
    return DiskStatus::Ok;
  }
  if (isQcow2Header(std::span(head).first(headSize))) {
    c.kind = ContainerKind::Qcow2;
    if (const DiskStatus s = openQcow2(file, c.qcow2); s != DiskStatus::Ok) return s;
    c.size = c.qcow2.size;
    return DiskStatus::Ok;
  }
  if (isVhdxHead(std::span(head).first(headSize))) {
    c.kind = ContainerKind::Vhdx;
    if (const DiskStatus s = openVhdx(file, c.vhdx); s != DiskStatus::Ok) return s;
    c.size = c.vhdx.size;
    return DiskStatus::Ok;
  }
  if (isVmdkHead(std::span(head).first(headSize))) {
    c.kind = ContainerKind::Vmdk;
    if (const DiskStatus s = openVmdk(file, c.vmdk); s != DiskStatus::Ok) return s;
    c.size = c.vmdk.size;
    return DiskStatus::Ok;
  }
  // Tested last, after the kinds told by the head alone. Either the footer at the file's end or a
  // copy of it in the first 512 bytes will do.
  if (file.size >= 512 && (isVhdFooter(tail) || isVhdFooter(std::span(head).first(headSize)))) {
    c.kind = ContainerKind::Vhd;
    if (const DiskStatus s = openVhd(file, c.vhd); s != DiskStatus::Ok) return s;
    c.size = c.vhd.size;
    return DiskStatus::Ok;
  }
  return DiskStatus::NotFound;
}

DiskStatus openFrom(ContainerFile file, std::shared_ptr<const Container>& out) {
  auto c = std::make_shared<Container>();
  // If the head or tail cannot be read, kind is still its default, Ewf, with no segments, so the
  // first test below closes the file. A file that the reader did keep is left to the destructor,
  // which runs when c goes out of scope at the return; closing it here as well would close it
  // twice.
  const DiskStatus s = openKind(file, *c);
  if (s != DiskStatus::Ok) {
    // The file is the container's to close once its reader has kept it, and closed here if not.
    if ((c->kind == ContainerKind::Ewf && c->ewf.segments.empty()) ||
        (c->kind == ContainerKind::Vhd && c->vhd.file.file.value == -1) ||
        (c->kind == ContainerKind::Qcow2 && c->qcow2.file.file.value == -1) || c->kind == ContainerKind::Vmdk ||
        (c->kind == ContainerKind::Vhdx && c->vhdx.file.file.value == -1) ||
        s == DiskStatus::NotFound) {
      closeContainerFile(file);
    }
    return s;
  }
  out = std::move(c);
  return DiskStatus::Ok;
}

}  // namespace

// Also runs for containers that failed to open. After NotFound the kind is still Ewf, so closeEwf
// must accept an image that was never opened.
Container::~Container() {
  switch (kind) {
    case ContainerKind::Ewf: closeEwf(ewf); break;
    case ContainerKind::Vhd: closeVhd(vhd); break;
    case ContainerKind::Qcow2: closeQcow2(qcow2); break;
    case ContainerKind::Vmdk: closeVmdk(vmdk); break;
    case ContainerKind::Vhdx: closeVhdx(vhdx); break;
  }
}

DiskStatus openContainer(std::u16string_view path, std::shared_ptr<const Container>& out) {
  ContainerFile file;
  if (openContainerFile(path, file) != DiskStatus::Ok) return DiskStatus::ReadFailed;
  return openFrom(file, out);
}

DiskStatus memoryContainer(std::span<const std::byte> bytes, std::shared_ptr<const Container>& out) {
  return openFrom(memoryContainerFile(bytes), out);
}

DiskStatus readContainerAt(const Container& c, std::uint64_t offset, std::span<std::byte> room) {
  switch (c.kind) {
    case ContainerKind::Ewf: return readEwfAt(c.ewf, offset, room);
    case ContainerKind::Vhd: return readVhdAt(c.vhd, offset, room);
    case ContainerKind::Qcow2: return readQcow2At(c.qcow2, offset, room);
    case ContainerKind::Vmdk: return readVmdkAt(c.vmdk, offset, room);
    case ContainerKind::Vhdx: return readVhdxAt(c.vhdx, offset, room);
  }
  // Reached only if kind holds none of the enumerators. A new kind needs a case here, in the
  // destructor and in containerDamaged.
  return DiskStatus::Damaged;
}

bool containerDamaged(const Container& c) {
  switch (c.kind) {
    case ContainerKind::Ewf: return c.ewf.damaged;
    case ContainerKind::Vhd: {
      // The whole chain of parents counts: a sound disk over a damaged parent is reported as
      // damaged.
      for (const VhdImage* v = &c.vhd; v != nullptr; v = v->parent.get()) {
        if (v->damaged) return true;
      }
      return false;
    }
    case ContainerKind::Qcow2: return false;  // its tables are read as they are reached
    case ContainerKind::Vmdk: return vmdkDamaged(c.vmdk);
    case ContainerKind::Vhdx: return c.vhdx.damaged;
  }
  return false;
}

bool containerLogUnapplied(const Container& c) { return c.kind == ContainerKind::Vhdx && c.vhdx.dirtyLog; }

std::u16string containerMissingParent(const Container& c) {
  if (c.kind == ContainerKind::Qcow2) {
    // Follows the backing files to the last one that was opened. Only there can the chain have
    // broken off: if A is backed by B, and B names a file that was not found, the path comes from
    // B. The VMDK and VHD walks below work the same way.
    const Qcow2Image* q = &c.qcow2;
    while (q->backing) q = q->backing.get();
    return q->missingParent;
  }
  if (c.kind == ContainerKind::Vmdk) {
    const VmdkImage* v = &c.vmdk;
    while (v->parent) v = v->parent.get();
    return v->missingParent;
  }
  if (c.kind != ContainerKind::Vhd) return {};
  const VhdImage* v = &c.vhd;
  while (v->parent) v = v->parent.get();
  return v->missingParent;
}
