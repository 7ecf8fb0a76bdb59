/*
 * Searches a folder, a disk image or a single hive file for registry hives, assigns them to mounts
 * and lists them as text or JSON lines. searchEvidence does the search and reports its problems,
 * and is also the entry for runs that only need the mounts. runInventory adds the listing: it
 * collects the entries in a ListingBytes buffer, with skipped partitions placed among them, and
 * writes it to the output at the end. The hives and the mounts are parallel lists joined by index,
 * so neither may be reordered alone.
 */
#include "front/inventory_run.h"

#include <string>

#include "evidence/mounts.h"
#include "front/output_file.h"
#include "front/run_state.h"
#include "listing/context.h"
#include "listing/json_text.h"
#include "output/listing_bytes.h"
#include "platform/file.h"
#include "platform/folder.h"

namespace {

// Starts with a comma, so it cannot write an object's first member. The name is not escaped and
// must be a plain literal.
void appendField(std::string& out, const char* name) {
  out += ",\"";
  out += name;
  out += "\":";
}

void appendPaths(const FileTree& tree, const std::vector<std::u16string>& paths, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i != 0) out += ',';
    appendJsonString(shownTreePath(tree, paths[i]), out);
  }
  out += ']';
}

void appendJsonEntry(const FileTree& tree, const std::vector<FoundHive>& hives, std::size_t index,
                     const MountedHive& entry, std::string& out) {
  const FoundHive& hive = hives[index];
  out += "{\"path\":";
  appendJsonString(shownTreePath(tree, hive.path), out);
  appendField(out, "role");
  appendJsonString(roleName(entry.role), out);
  appendField(out, "mount");
  // An unknown value is written as null, so each line has the same members whatever was found.
  if (entry.mount.empty()) {
    out += "null";
  } else {
    appendJsonString(entry.mount, out);
  }
  appendField(out, "mounted");
  out += entry.mounted ? "true" : "false";
  appendField(out, "sid");
  if (entry.sid.empty()) {
    out += "null";
  } else {
    appendJsonString(entry.sid, out);
  }
  appendField(out, "current_control_set");
  if (hive.facts.currentControlSet) {
    appendJsonNumber(*hive.facts.currentControlSet, out);
  } else {
    out += "null";
  }
  appendField(out, "size");
  appendJsonNumber(hive.size, out);
  appendField(out, "sha256");
  appendJsonHex(hive.sha256, out);
  appendField(out, "dirty");
  out += hive.facts.dirty ? "true" : "false";
  appendField(out, "logs");
  appendPaths(tree, hive.logs, out);
  appendField(out, "duplicates");
  // The duplicates are indexes into `hives`, turned into paths before they are written.
  std::vector<std::u16string> copies;
  for (std::size_t copy : entry.duplicates) copies.push_back(hives[copy].path);
  appendPaths(tree, copies, out);
  appendField(out, "snapshot");
  out += entry.snapshot ? "true" : "false";
  out += "}\n";
}

// Mount, role and path, tab-separated: the mount in parentheses where the hive is not the one
// mounted there, "-" where it has none.
std::u16string textEntry(const FileTree& tree, const FoundHive& hive, const MountedHive& entry) {
  std::u16string line;
  if (entry.mount.empty()) {
    line.push_back(u'-');
  } else if (entry.mounted) {
    line.append(entry.mount);
  } else {
    line.push_back(u'(');
    line.append(entry.mount);
    line.push_back(u')');
  }
  line.push_back(u'\t');
  line.append(roleName(entry.role));
  line.push_back(u'\t');
  line.append(shownTreePath(tree, hive.path));
  line.push_back(u'\n');
  return line;
}

// A partition skipped for holding no file system read here, as a line of each form: no mount,
// "partition:KIND" for a role, and its path; or a JSON object of its path and kind.
void appendSkipped(const FileTree& tree, const SkippedPartition& skipped, bool json, ListingBytes& bytes) {
  // Partition 3 of "disk.img" is shown as "disk.img#p3".
  std::u16string path = tree.image.image;
  path.push_back(u'#');
  path.push_back(u'p');
  for (char c : std::to_string(skipped.number)) path.push_back(static_cast<char16_t>(c));
  if (json) {
    std::string line = "{\"path\":";
    appendJsonString(path, line);
    appendField(line, "partition");
    appendJsonString(partitionKindName(skipped.kind), line);
    line += "}\n";
    appendListingBytes(bytes, line);
    return;
  }
  std::u16string line = u"-\tpartition:";
  line.append(partitionKindName(skipped.kind));
  line.push_back(u'\t');
  line.append(path);
  line.push_back(u'\n');
  appendListingText(bytes, line);
}

}  // namespace

// False means that the run should end and the reason has been reported. Files that cannot be read
// and a partly read file system are reported too, but do not end it.
bool searchEvidence(RunState& run, const std::u16string& folder, FileTree& tree, HiveSearch& search,
                    std::vector<MountedHive>& mounts) {
  OptionSet& options = run.options;
  tree = FileTree{TreeKind::Folder, folder, {}};
  // When `folder` does not open as a tree, it is split into a folder part and a name, and the
  // search is given that one name.
  if (openFileTree(folder, tree)) {
    searchTree(tree, search, options.inventory);
  } else {
    // A hive file alone: the tree of its folder, with only it looked at.
    const std::size_t cut = folderPartLength(folder);
    tree.top = folder.substr(0, cut);
    searchFiles(tree, {folder.substr(cut)}, search, options.inventory);
  }
  // Told before the mounts are assigned, so when no hive is found the files that failed to open
  // are already named.
  for (const std::u16string& path : search.unreadable) {
    reportError(run.writer, options.language, shownTreePath(tree, path), MessageId::FileOpenFailed);
  }
  if (treePartlyRead(tree)) reportError(run.writer, options.language, tree.image.image, MessageId::FileSystemDamaged);
  switch (assignMounts(search.hives, mounts)) {
    case MountStatus::NoHive:
      reportError(run.writer, options.language, folder, MessageId::NoHiveFound);
      return false;
    case MountStatus::TwoInstallations:
      reportError(run.writer, options.language, folder, MessageId::MoreThanOneInstallation);
      return false;
    case MountStatus::Ok: break;
  }
  return true;
}

void runInventory(RunState& run) {
  OptionSet& options = run.options;
  FileTree tree;
  HiveSearch search;
  std::vector<MountedHive> mounts;
  // The search comes before the output file is opened, so a search that fails leaves an existing
  // file untouched.
  if (!searchEvidence(run, options.hiveFile, tree, search, mounts)) return;
  prepareWriter(run.writer, options.listing);
  if (!options.outputFile.empty() &&
      !openOutputFile(run.writer, options.outputFile, options.overwritePrompt, options.language)) {
    return;
  }
  ListingBytes bytes;
  bytes.encoding = listingEncodingOf(run.writer);
  bytes.smallBlocks = true;
  // Skipped partitions among the hives in path order: before the first hive of a later partition.
  std::size_t nextSkipped = 0;
  // `nextSkipped` outlives the calls, so each skipped partition is written once. With 1 and 3
  // skipped and hives on partition 2, the line for p1 comes before the first hive and that for p3
  // after the last.
  const auto skippedBefore = [&](std::u16string_view hivePath) {
    const std::vector<SkippedPartition>& skipped = tree.image.skipped;
    for (; nextSkipped < skipped.size(); ++nextSkipped) {
      std::u16string label = u"p";
      for (char c : std::to_string(skipped[nextSkipped].number)) label.push_back(static_cast<char16_t>(c));
      // Stops at the first partition that does not come before the hive, which relies on the
      // skipped ones being in path order. An empty path never stops it and so writes all that
      // remain.
      if (!hivePath.empty() && !pathBefore(label, hivePath)) break;
      appendSkipped(tree, skipped[nextSkipped], options.listing.jsonLines, bytes);
    }
  };
  for (std::size_t i = 0; i < search.hives.size(); ++i) {
    // Only an image with partitions has such lines; for a folder or an image that is one volume
    // the step is left out.
    if (tree.kind == TreeKind::Image && !tree.image.oneVolume) skippedBefore(search.hives[i].path);
    if (options.listing.jsonLines) {
      std::string line;
      appendJsonEntry(tree, search.hives, i, mounts[i], line);
      appendListingBytes(bytes, line);
    } else {
      appendListingText(bytes, textEntry(tree, search.hives[i], mounts[i]));
    }
  }
  // Partitions after the last hive have no later hive to bring them out, so they are written here.
  if (tree.kind == TreeKind::Image && !tree.image.oneVolume) skippedBefore(u"");
  // Settled after the last entry and before the buffer is handed to the writer.
  settleListingBytes(bytes);
  writeListing(run.writer, bytes);
  // Only a file is closed here, and a failure to close it is reported as a failed write.
  if (run.writer.sink == SinkKind::File && !closeOutputFile(run.writer)) {
    reportError(run.writer, options.language, options.outputFile, MessageId::FileWriteFailed);
  }
}
