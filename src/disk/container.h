#pragma once
// A disk held in a container file (an E01 acquisition, a virtual machine's disk), told by its
// content, never by its name, and read as the raw disk it holds: the image source (image_source.h)
// hands its reads here, and the partition tables and file systems above never know.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "disk/ewf_image.h"
#include "disk/qcow2_image.h"
#include "disk/vhd_image.h"
#include "disk/vhdx_image.h"
#include "disk/vmdk_image.h"

enum class ContainerKind : std::uint8_t { Ewf, Vhd, Qcow2, Vmdk, Vhdx };

struct Container {
  ContainerKind kind = ContainerKind::Ewf;
  std::uint64_t size = 0;  ///< of the disk it holds
  EwfImage ewf;
  VhdImage vhd;
  Qcow2Image qcow2;
  VmdkImage vmdk;
  VhdxImage vhdx;
  Container() = default;
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  ~Container();
};

/// Opens the container at `path`. NotFound when the file is no container of a kind read here (a raw
/// image, a hive); ReadFailed when it cannot be opened; Damaged when its tables are unsound.
[[nodiscard]] DiskStatus openContainer(std::u16string_view path, std::shared_ptr<const Container>& out);
/// A container over `bytes` (which must outlive it), with no segments or parents beside it.
[[nodiscard]] DiskStatus memoryContainer(std::span<const std::byte> bytes, std::shared_ptr<const Container>& out);

/// Fills all of `room` from `offset` of the disk it holds, as readImageAt does.
[[nodiscard]] DiskStatus readContainerAt(const Container& c, std::uint64_t offset, std::span<std::byte> room);

/// True when parts of the container could not be read (a table, a section, a segment).
[[nodiscard]] bool containerDamaged(const Container& c);
/// True for a VHDX whose log holds writes not yet in place: it is not read.
[[nodiscard]] bool containerLogUnapplied(const Container& c);
/// The path a differencing disk names for its parent when no parent was found there, else empty.
[[nodiscard]] std::u16string containerMissingParent(const Container& c);
