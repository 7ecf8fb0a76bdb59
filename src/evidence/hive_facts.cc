/*
 * Reads a hive's base block and a few of its keys to tell which hive it is and to collect what
 * that role needs. readHiveFacts takes the dirty state and stored path from the head first, then
 * opens the hive, gathers the root's subkey names and passes them to roleOfContent. The role
 * decides which further lookup runs: the control set, the profile list or a SID. Lookups that find
 * nothing leave their field empty and do not fail the whole read.
 */
#include "evidence/hive_facts.h"

#include <array>
#include <deque>

#include "evidence/hive_peek.h"
#include "hive/base_block.h"
#include "text/upcase.h"

namespace {

// The base block's file name field: UTF-16, up to 32 units, null-terminated when shorter.
constexpr std::size_t kBaseFileNameAt = 48;
constexpr std::size_t kBaseFileNameBytes = 64;

// A user hive's own SID is looked for among its first keys only, breadth first: it lies near the
// top where it lies at all, and a hostile hive must not make the search long.
constexpr std::size_t kSidSearchKeys = 20000;

// Indexed by the HiveRole value, so the order must follow the enum: Ntuser is 10, and "NTUSER"
// stands at index 10. A role added to the enum needs its name at the same place here.
constexpr std::array<std::u16string_view, 14> kRoleNames{
    u"SYSTEM",   u"SOFTWARE", u"SAM",    u"SECURITY", u"COMPONENTS", u"DRIVERS", u"BCD",
    u"BBI",      u"ELAM",     u"DEFAULT", u"NTUSER",  u"USRCLASS",   u"AMCACHE", u"UNKNOWN",
};

bool endsWithUpcased(std::u16string_view text, std::u16string_view tail) {
  // The length test must come first: with a shorter text the subtraction would wrap and substr
  // would throw.
  return text.size() >= tail.size() && equalUpcased(text.substr(text.size() - tail.size()), tail);
}

// Ten letters and three digits, as in "ControlSet001". "CurrentControlSet" has 17 characters and
// fails on length.
bool isControlSetName(std::u16string_view name) {
  if (name.size() != 13 || !equalUpcased(name.substr(0, 10), u"ControlSet")) return false;
  for (char16_t c : name.substr(10)) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// The root's subkey names, read once so that the rules below need not walk the hive's list again
// for each name they test.
struct RootNames {
  std::vector<std::u16string> names;
  bool has(std::u16string_view name) const {
    for (const std::u16string& own : names) {
      if (equalUpcased(own, name)) return true;
    }
    return false;
  }
  bool hasControlSet() const {
    for (const std::u16string& own : names) {
      if (isControlSetName(own)) return true;
    }
    return false;
  }
};

// The rules, first match wins; README's table of roles says the same.
HiveRole roleOfContent(HivePeek& peek, const RootNames& root, std::u16string_view rootName,
                       std::u16string_view loadedFrom) {
  KeyNode key;
  if (root.has(u"Select") && root.hasControlSet()) return HiveRole::System;
  if (peekKey(peek, peek.root, u"SAM\\Domains", key)) return HiveRole::Sam;
  if (root.has(u"Policy") && root.has(u"RXACT")) return HiveRole::Security;
  // The path starts at the root, so a user hive, which keeps these keys under Software, does not
  // match here.
  if (peekKey(peek, peek.root, u"Microsoft\\Windows NT\\CurrentVersion", key)) return HiveRole::Software;
  if (root.has(u"CanonicalData") && root.has(u"DerivedData")) return HiveRole::Components;
  if (root.has(u"DriverDatabase")) return HiveRole::Drivers;
  if (root.has(u"Objects") && root.has(u"Description")) return HiveRole::Bcd;
  if (peekKey(peek, peek.root, u"Root\\InventoryApplicationFile", key) || peekKey(peek, peek.root, u"Root\\File", key)) {
    return HiveRole::Amcache;
  }
  // Tested before the Ntuser rule, so a root holding "Local Settings" is Usrclass even if it has
  // Software and Environment as well.
  if (endsWithUpcased(rootName, u"_Classes") || root.has(u"Local Settings")) return HiveRole::Usrclass;
  if (root.has(u"Software") && (root.has(u"Control Panel") || root.has(u"Environment"))) return HiveRole::Ntuser;
  // These two are told by the path in the base block, not by keys, so they come after the content
  // rules.
  if (endsWithUpcased(loadedFrom, u"\\BBI")) return HiveRole::Bbi;
  if (endsWithUpcased(loadedFrom, u"\\ELAM")) return HiveRole::Elam;
  return HiveRole::Unknown;
}

std::optional<std::uint32_t> currentControlSet(HivePeek& peek) {
  KeyNode select;
  std::uint32_t type = 0;
  std::vector<std::byte> data;
  // Type 4 is REG_DWORD. A value of another type or length gives no control set, where a guess
  // would point the mount at the wrong one.
  if (!peekKey(peek, peek.root, u"Select", select) || !peekValue(peek, select, u"Current", type, data) ||
      type != 4 || data.size() != 4) {
    return std::nullopt;
  }
  return loadU32(data, 0);
}

std::vector<ProfileEntry> profileList(HivePeek& peek) {
  std::vector<ProfileEntry> profiles;
  KeyNode list;
  if (!peekKey(peek, peek.root, u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList", list)) return profiles;
  for (const KeyNode& profile : peekSubkeys(peek, list)) {
    std::uint32_t type = 0;
    std::vector<std::byte> data;
    const std::u16string sid = nameOf(profile);
    // Subkeys not named by a SID, or without an image path, are passed over; the rest keep the
    // order of the key list.
    if (!looksLikeSid(sid) || !peekValue(peek, profile, u"ProfileImagePath", type, data)) continue;
    profiles.push_back({sid, textOfData(data)});
  }
  return profiles;
}

// The first key, breadth first, named by a user's SID (S-1-5-21-...).
std::u16string sidAmongKeys(HivePeek& peek) {
  std::deque<KeyNode> queue{peek.root};
  std::size_t visited = 0;
  while (!queue.empty() && visited < kSidSearchKeys) {
    const KeyNode key = queue.front();
    queue.pop_front();
    for (const KeyNode& subkey : peekSubkeys(peek, key)) {
      // Counts names as they are tested, not keys as they leave the queue, so one key with a huge
      // list is bounded too: the 20001st name ends the search.
      if (++visited > kSidSearchKeys) break;
      std::u16string name = nameOf(subkey);
      // The prefix is 9 characters long and something must follow it. looksLikeSid then turns away
      // names with a tail such as "_Classes".
      if (name.size() > 9 && equalUpcased(name.substr(0, 9), u"S-1-5-21-") && looksLikeSid(name)) return name;
      queue.push_back(subkey);
    }
  }
  return {};
}

}  // namespace

std::u16string_view roleName(HiveRole role) { return kRoleNames[static_cast<std::size_t>(role)]; }

bool looksLikeSid(std::u16string_view text) {
  if (text.size() < 5 || (text[0] != u'S' && text[0] != u's') || text[1] != u'-') return false;
  // True while the last character was a digit. A '-' needs one before it, which rejects "S-1--5",
  // and the text must end on one, which rejects "S-1-5-".
  bool digit = false;
  for (char16_t c : text.substr(2)) {
    if (c >= u'0' && c <= u'9') {
      digit = true;
    } else if (c == u'-' && digit) {
      digit = false;
    } else {
      return false;
    }
  }
  return digit;
}

bool readHiveFacts(const ByteSource& source, Bytes head, HiveFacts& out) {
  HiveFacts facts;
  // With a shorter head, dirty stays false and loadedFrom stays empty.
  if (head.size() >= kLogBaseBlockSize) {
    facts.dirty = hiveIsDirty(head.first(kLogBaseBlockSize));
    const Bytes field = head.subspan(kBaseFileNameAt, kBaseFileNameBytes);
    for (std::size_t i = 0; i + 1 < field.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(loadU16(field, i));
      if (unit == 0) break;
      facts.loadedFrom.push_back(unit);
    }
  }
  HivePeek peek;
  const bool opened = openPeek(source, head, peek);
  if (opened) {
    facts.rootName = nameOf(peek.root);
    RootNames root;
    for (const KeyNode& key : peekSubkeys(peek, peek.root)) root.names.push_back(nameOf(key));
    facts.role = roleOfContent(peek, root, facts.rootName, facts.loadedFrom);
    switch (facts.role) {
      case HiveRole::System: facts.currentControlSet = currentControlSet(peek); break;
      case HiveRole::Software: facts.profiles = profileList(peek); break;
      case HiveRole::Usrclass:
        // "_Classes" is 8 characters, so the root "S-1-5-21-1-2-3-1001_Classes" leaves a
        // 19-character SID. A root whose front is no SID falls back to the key search.
        if (endsWithUpcased(facts.rootName, u"_Classes") &&
            looksLikeSid(std::u16string_view(facts.rootName).substr(0, facts.rootName.size() - 8))) {
          facts.heldSid = facts.rootName.substr(0, facts.rootName.size() - 8);
        } else {
          facts.heldSid = sidAmongKeys(peek);
        }
        break;
      case HiveRole::Ntuser: facts.heldSid = sidAmongKeys(peek); break;
      default: break;
    }
  }
  // Assigned even when the hive did not open, so the caller still gets the base block's fields.
  out = std::move(facts);
  return opened;
}
