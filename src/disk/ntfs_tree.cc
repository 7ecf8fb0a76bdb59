/*
 * Finds and lists files by reading folder indexes. findNtfsPath starts at the root record and
 * takes the path one component at a time through findInFolder, which reads the folder's index and
 * opens the matching entry. listNtfsFolder reads one folder's index and returns its entries
 * without opening their files.
 */
#include "disk/ntfs_tree.h"

namespace {

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The file named `name` in the folder `folder`; NotFound or Damaged as findNtfsPath says.
DiskStatus findInFolder(const NtfsVolume& volume, const NtfsFile& folder, std::u16string_view name, NtfsFile& out) {
  std::vector<NtfsIndexEntry> entries;
  bool partial = false;
  if (const DiskStatus s = readNtfsIndex(volume, folder, entries, partial); s != DiskStatus::Ok) return s;
  for (const NtfsIndexEntry& e : entries) {
    // DOS names are compared too, so a path may use a short name that listNtfsFolder leaves out.
    if (!ntfsNamesEqual(volume, e.name, name)) continue;
    NtfsFile file;
    const DiskStatus s = openNtfsFile(volume, e.ref, file);
    if (s == DiskStatus::Ok) {
      out = std::move(file);
      return s;
    }
    // The search goes on after a bad match, but a miss then counts as Damaged, since the file may
    // exist and be unreadable.
    if (s != DiskStatus::NotFound) partial = true;
  }
  return partial ? DiskStatus::Damaged : DiskStatus::NotFound;
}

}  // namespace

DiskStatus listNtfsFolder(const NtfsVolume& volume, std::uint64_t folder, std::vector<DiskEntry>& out, bool& partial) {
  NtfsFile file;
  if (const DiskStatus s = openNtfsFile(volume, folder, file); s != DiskStatus::Ok) return s;
  if ((file.flags & kRecordFolder) == 0) return DiskStatus::NotFound;
  std::vector<NtfsIndexEntry> entries;
  if (const DiskStatus s = readNtfsIndex(volume, file, entries, partial); s != DiskStatus::Ok) return s;
  partial = partial || file.damaged;
  std::vector<DiskEntry> listed;
  for (NtfsIndexEntry& e : entries) {
    // A file with a separate DOS name has an index entry for each name; skipping this one lists it
    // once.
    if (e.nameSpace == kNamespaceDos) continue;
    listed.push_back({std::move(e.name), e.isFolder, e.size, e.ref});
  }
  out = std::move(listed);
  return DiskStatus::Ok;
}

DiskStatus findNtfsPath(const NtfsVolume& volume, std::u16string_view path, NtfsFile& file, std::u16string& stream) {
  NtfsFile at;
  if (const DiskStatus s = openNtfsFile(volume, kRootRecord, at); s != DiskStatus::Ok) {
    // A missing root is a fault of the volume, not a path that leads nowhere.
    return s == DiskStatus::NotFound ? DiskStatus::Damaged : s;
  }
  std::u16string_view wanted;
  while (!path.empty()) {
    while (!path.empty() && isSeparator(path.front())) path.remove_prefix(1);
    std::size_t end = 0;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    std::u16string_view component = path.substr(0, end);
    path.remove_prefix(end);
    // Reached by trailing separators or a path of separators alone, which gives the root itself.
    if (component.empty()) break;
    // Separators after a component do not stop it from being the last, the only one that is split
    // for a stream name.
    bool last = true;
    for (const char16_t c : path) last = last && isSeparator(c);
    std::u16string_view name = component;
    if (last) splitStreamName(component, name, wanted);
    if ((at.flags & kRecordFolder) == 0) return DiskStatus::NotFound;
    NtfsFile next;
    if (const DiskStatus s = findInFolder(volume, at, name, next); s != DiskStatus::Ok) return s;
    at = std::move(next);
  }
  file = std::move(at);
  stream.assign(wanted);
  return DiskStatus::Ok;
}

void ntfsStreamNames(const NtfsFile& file, std::vector<std::u16string>& out) {
  for (const NtfsAttribute& a : file.attributes) {
    // A stream spread over several extents has an attribute for each; taking the one at VCN 0
    // names it once.
    if (a.type != kAttrData || a.name.empty() || a.firstVcn != 0) continue;
    out.push_back(a.name);
  }
}
