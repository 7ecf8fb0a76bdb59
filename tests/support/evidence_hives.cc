/*
 * Builds the evidence fixtures in memory. Small helpers assemble trees of keys and values,
 * buildHive turns a tree into bytes, and setLoadedFrom then stamps the path into the base block.
 * The hives differ in the details that tell machines and users apart: computer name, product name,
 * profile list, root key name, held SID and stored path.
 */
#include "support/evidence_hives.h"

#include <cstring>

#include "support/hive_builder.h"
#include "support/hive_records.h"

namespace hivebuild {
namespace {

Key node(std::u16string name, std::vector<Key> subkeys = {}, std::vector<Value> values = {}) {
  Key k;
  k.name = std::move(name);
  k.subkeys = std::move(subkeys);
  k.values = std::move(values);
  return k;
}

// Type 1 is REG_SZ; callers pass 2, REG_EXPAND_SZ, for paths that hold variables such as
// %systemroot%, and for the other profile paths.
Value text(std::u16string name, std::u16string_view data, std::uint32_t type = 1) {
  return Value{std::move(name), type, sz(data), false};
}

Value number(std::u16string name, std::uint32_t data) { return Value{std::move(name), 4, dword(data), false}; }

// The path goes in last because it is written into the finished bytes, not into the key tree.
std::vector<std::byte> built(const Key& root, std::u16string_view loadedFrom) {
  std::vector<std::byte> bytes = buildHive(root).bytes;
  setLoadedFrom(bytes, loadedFrom);
  return bytes;
}

// A root key named `name` (a user's classes hive is named by its SID), in place of the builder's.
void renameRoot(BuiltHive& hive, std::u16string_view name) {
  // The empty path finds the root's cell; the 4 bytes skipped are the cell's size field, so `at`
  // is the start of the key record.
  const std::size_t at = kBinsStart + hive.layout.keyCells.at(u"") + 4;
  const ByteVec stored = nameBytes(name, true);
  // In a key record the name's length is at offset 72 and the name itself at 76. Both are
  // overwritten in place and the cell keeps its size, so the new name has to fit in the room the
  // cell has.
  putU16(hive.bytes, at + 72, static_cast<std::uint16_t>(stored.size()));
  std::memcpy(hive.bytes.data() + at + 76, stored.data(), stored.size());
}

// Both control sets carry the same computer name but differ in Tcpip's Start: 0 in ControlSet001,
// 1 in ControlSet002. A reader that ignores Select is thus found out when `current` is 2, where it
// would report 0 for 1.
std::vector<std::byte> systemHive(std::u16string_view computer, std::uint32_t current) {
  auto controlSet = [&](std::u16string name, std::u16string_view start) {
    return node(std::move(name),
                {node(u"Control", {node(u"ComputerName", {node(u"ComputerName", {}, {text(u"ComputerName", computer)})})}),
                 node(u"Services", {node(u"Tcpip", {}, {number(u"Start", start == u"boot" ? 0 : 1)})})});
  };
  Key root = node(u"", {controlSet(u"ControlSet001", u"boot"), controlSet(u"ControlSet002", u"system"),
                        node(u"MountedDevices"),
                        node(u"Select", {}, {number(u"Current", current), number(u"Default", current),
                                             number(u"LastKnownGood", current)})});
  return built(root, u"\\SystemRoot\\System32\\Config\\SYSTEM");
}

// Without profiles the ProfileList key is still there but empty, and the extra top-level key is
// left out, so the two SOFTWARE hives differ in more than their product name.
std::vector<std::byte> softwareHive(std::u16string_view product, bool withProfiles) {
  std::vector<Key> profiles;
  if (withProfiles) {
    // The three service accounts have fixed SIDs. The last user's path is in capitals here and in
    // small letters in that user's own hive, so matching them takes a comparison that ignores case
    // beyond ASCII.
    profiles = {node(u"S-1-5-18", {}, {text(u"ProfileImagePath", u"%systemroot%\\system32\\config\\systemprofile", 2)}),
                node(u"S-1-5-19", {}, {text(u"ProfileImagePath", u"%systemroot%\\ServiceProfiles\\LocalService", 2)}),
                node(u"S-1-5-20", {}, {text(u"ProfileImagePath", u"%systemroot%\\ServiceProfiles\\NetworkService", 2)}),
                node(std::u16string(kAliceSid), {}, {text(u"ProfileImagePath", u"C:\\Users\\Alice", 2)}),
                node(std::u16string(kElodieSid), {}, {text(u"ProfileImagePath", u"C:\\Users\\ÉLODIE", 2)})};
  }
  std::vector<Key> top{node(u"Classes", {node(u".txt", {}, {text(u"", u"txtfile")})})};
  // What the live comparison under Wine puts in the registry's own SOFTWARE, changed.
  if (withProfiles) top.push_back(node(u"Kestrun Evidence", {node(u"Sub", {}, {text(u"X", u"x")})},
                                       {text(u"Keep", u"same"), number(u"Count", 1)}));
  Key root = node(
      u"", {top[0],
            node(u"Microsoft",
                 {node(u"Windows", {node(u"CurrentVersion", {node(u"Run", {}, {text(u"Updater", u"C:\\Tools\\upd.exe")})})}),
                  node(u"Windows NT", {node(u"CurrentVersion", {node(u"ProfileList", std::move(profiles))},
                                            {text(u"ProductName", product)})})})});
  // top[1] exists only with profiles; it joins after Microsoft, once the root is built.
  if (top.size() > 1) root.subkeys.push_back(top[1]);
  return built(root, u"\\SystemRoot\\System32\\Config\\SOFTWARE");
}

// `runValue` is the mark that tells one user hive from another, as the rest of the tree is the
// same. `heldSid`, when given, becomes a subkey of Group Policy, a SID found inside the hive
// itself.
std::vector<std::byte> userHive(std::u16string_view loadedFrom, std::u16string_view runValue, std::u16string_view heldSid = {}) {
  std::vector<Key> policy;
  if (!heldSid.empty()) policy.push_back(node(std::u16string(heldSid)));
  Key root = node(u"", {node(u"Control Panel", {node(u"Desktop", {}, {text(u"Wallpaper", u"")})}),
                        node(u"Environment", {}, {text(u"TEMP", u"%USERPROFILE%\\AppData\\Local\\Temp", 2)}),
                        node(u"Software",
                             {node(u"Microsoft", {node(u"Windows", {node(u"CurrentVersion",
                                                                        {node(u"Group Policy", std::move(policy)),
                                                                         node(u"Run", {}, {text(u"Start", runValue)})})})})})});
  return built(root, loadedFrom);
}

// The stored path names no user, and its last 31 characters are just
// \Microsoft\Windows\UsrClass.dat, so the root key's name, SID plus _Classes, is what ties the
// hive to its owner.
std::vector<std::byte> classesHive(std::u16string_view sid) {
  BuiltHive hive = buildHive(node(u"", {node(u"CLSID"), node(u"Local Settings", {node(u"MuiCache")})}));
  renameRoot(hive, std::u16string(sid) + u"_Classes");
  setLoadedFrom(hive.bytes, u"\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat");
  return hive.bytes;
}

}  // namespace

void setLoadedFrom(std::vector<std::byte>& hive, std::u16string_view loadedFrom) {
  constexpr std::size_t kUnits = 31;  // and a terminating null, in the 64-byte field
  // The tail is kept because the file name is there: the 34 characters of the SYSTEM path lose
  // their first three and begin with "stemRoot".
  if (loadedFrom.size() > kUnits) loadedFrom = loadedFrom.substr(loadedFrom.size() - kUnits);
  // Clearing the whole field removes any longer earlier name and supplies the terminating null.
  std::memset(hive.data() + 48, 0, 64);
  for (std::size_t i = 0; i < loadedFrom.size(); ++i) putU16(hive, 48 + 2 * i, loadedFrom[i]);
  // Must follow the writes, since the checksum covers the part of the base block that holds this
  // field.
  fixChecksum(hive);
}

std::vector<FixtureHive> evidenceHives() {
  std::vector<FixtureHive> hives;
  auto add = [&](const char* name, std::vector<std::byte> bytes) {
    hives.push_back({std::string("evidence/") + name + ".hiv", std::move(bytes)});
  };
  // The two SYSTEM hives differ in computer name and in the control set Select points to.
  add("system", systemHive(u"TRIAGE-PC", 1));
  add("system_other", systemHive(u"OTHER-PC", 2));
  add("software", softwareHive(u"Windows 10 Pro", true));
  add("software_other", softwareHive(u"Windows 11 Home", false));
  // From here to the ELAM hive the trees have key names but no values: a few typical keys for each
  // role.
  add("sam", built(node(u"", {node(u"SAM", {node(u"Domains", {node(u"Account", {node(u"Users")})})})}),
                   u"\\SystemRoot\\System32\\Config\\SAM"));
  add("security", built(node(u"", {node(u"Cache"), node(u"Policy", {node(u"PolAdtEv")}), node(u"RXACT")}),
                        u"\\SystemRoot\\System32\\Config\\SECURITY"));
  add("components", built(node(u"", {node(u"CanonicalData"), node(u"DerivedData"), node(u"ServicingStackVersions")}),
                          u"\\SystemRoot\\System32\\Config\\COMPONENTS"));
  add("drivers", built(node(u"", {node(u"DriverDatabase", {node(u"DeviceIds")})}),
                       u"\\SystemRoot\\System32\\Config\\DRIVERS"));
  add("bbi", built(node(u"", {node(u"Settings")}), u"\\SystemRoot\\System32\\Config\\BBI"));
  add("elam", built(node(u"", {node(u"Windows Defender")}), u"\\SystemRoot\\System32\\Config\\ELAM"));
  // One tree serves both boot hives, so only the stored path tells the store from its template.
  const Key boot = node(u"", {node(u"Description", {}, {number(u"KeyName", 1)}), node(u"Objects")});
  add("bcd", built(boot, u"\\Device\\HarddiskVolume1\\EFI\\Microsoft\\Boot\\BCD"));
  add("bcd_template", built(boot, u"\\SystemRoot\\System32\\config\\BCD-Template"));
  add("default", userHive(u"\\SystemRoot\\System32\\Config\\DEFAULT", u"default.exe"));
  add("ntuser_alice", userHive(u"\\??\\C:\\Users\\Alice\\NTUSER.DAT", u"alice.exe"));
  add("ntuser_elodie", userHive(u"\\??\\C:\\Users\\élodie\\NTUSER.DAT", u"elodie.exe"));
  // This path is exactly 31 characters, the longest that is stored uncut.
  add("ntuser_template", userHive(u"\\??\\C:\\Users\\Default\\NTUSER.DAT", u"template.exe"));
  // Cut to "Config\systemprofile\ntuser.dat", so the profile's folder survives but the Windows
  // folder does not.
  add("ntuser_system", userHive(u"\\SystemRoot\\System32\\Config\\systemprofile\\ntuser.dat", u"system.exe"));
  add("ntuser_localservice", userHive(u"\\SystemRoot\\ServiceProfiles\\LocalService\\NTUSER.DAT", u"local.exe"));
  // Neither SOFTWARE hive lists this SID, so the user cannot be resolved through a ProfileList.
  add("ntuser_carol", userHive(u"\\??\\C:\\Users\\Carol\\NTUSER.DAT", u"carol.exe", kCarolSid));
  add("usrclass_alice", classesHive(kAliceSid));
  add("amcache", built(node(u"", {node(u"Root", {node(u"InventoryApplicationFile")})}),
                       u"\\Windows\\AppCompat\\Programs\\Amcache.hve"));
  return hives;
}

}  // namespace hivebuild
