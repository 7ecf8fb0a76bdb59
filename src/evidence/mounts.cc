#include "evidence/mounts.h"

#include <array>
#include <map>

#include "evidence/path_decode.h"
#include "text/upcase.h"

namespace {

constexpr std::u16string_view kMachine = u"HKEY_LOCAL_MACHINE\\";
constexpr std::u16string_view kUsers = u"HKEY_USERS\\";

// The hives of Windows/System32/config and the roles they hold.
struct ConfigHive {
  std::u16string_view file;
  HiveRole role;
};
constexpr std::array<ConfigHive, 9> kConfigHives{{
    {u"SYSTEM", HiveRole::System},
    {u"SOFTWARE", HiveRole::Software},
    {u"SAM", HiveRole::Sam},
    {u"SECURITY", HiveRole::Security},
    {u"COMPONENTS", HiveRole::Components},
    {u"DRIVERS", HiveRole::Drivers},
    {u"BBI", HiveRole::Bbi},
    {u"ELAM", HiveRole::Elam},
    {u"DEFAULT", HiveRole::Default},
}};

// The profiles of the system's own accounts, by their folder.
struct ServiceProfile {
  std::u16string_view folder;
  std::u16string_view sid;
};
constexpr std::array<ServiceProfile, 3> kServiceProfiles{{
    {u"systemprofile", u"S-1-5-18"},
    {u"LocalService", u"S-1-5-19"},
    {u"NetworkService", u"S-1-5-20"},
}};

// A standard place: components from the installation's top, "*" for a profile's folder.
enum class PlaceKind : std::uint8_t { Config, ServiceProfile, UserProfile, UserClasses, BootStore };
struct Place {
  std::array<std::u16string_view, 9> parts;
  std::size_t count;
  PlaceKind kind;
};
constexpr std::array<Place, 9> kPlaces{{
    {{u"Windows", u"System32", u"config", u"*"}, 4, PlaceKind::Config},
    {{u"Windows", u"System32", u"config", u"systemprofile", u"NTUSER.DAT"}, 5, PlaceKind::ServiceProfile},
    {{u"Windows", u"ServiceProfiles", u"*", u"NTUSER.DAT"}, 4, PlaceKind::ServiceProfile},
    {{u"Users", u"*", u"NTUSER.DAT"}, 3, PlaceKind::UserProfile},
    {{u"Documents and Settings", u"*", u"NTUSER.DAT"}, 3, PlaceKind::UserProfile},
    {{u"Users", u"*", u"AppData", u"Local", u"Microsoft", u"Windows", u"UsrClass.dat"}, 7, PlaceKind::UserClasses},
    {{u"Documents and Settings", u"*", u"Local Settings", u"Application Data", u"Microsoft", u"Windows",
      u"UsrClass.dat"}, 7, PlaceKind::UserClasses},
    {{u"Boot", u"BCD"}, 2, PlaceKind::BootStore},
    {{u"EFI", u"Microsoft", u"Boot", u"BCD"}, 4, PlaceKind::BootStore},
}};

std::u16string upcased(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) out.push_back(upcaseUnit(c));
  return out;
}

bool containsUpcased(std::u16string_view text, std::u16string_view part) {
  return upcased(text).find(upcased(part)) != std::u16string::npos;
}

std::vector<std::u16string> splitAt(std::u16string_view text, char16_t separator, bool decode) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view part = text.substr(start, end - start);
    if (!part.empty()) parts.push_back(decode ? decodeComponent(part) : std::u16string(part));
    start = end + 1;
  }
  return parts;
}

// What a hive's place says: which standard place, the installation's top, the profile's folder.
struct PlaceMatch {
  bool found = false;
  PlaceKind kind = PlaceKind::Config;
  std::u16string top;      ///< the components before the place, upcased and joined
  std::u16string suffix;   ///< the place itself, upcased and joined
  std::u16string folder;   ///< "*" as it is on disk, decoded; for Config the file's name
};

PlaceMatch matchPlace(const std::vector<std::u16string>& parts) {
  PlaceMatch match;
  for (const Place& place : kPlaces) {
    if (parts.size() < place.count) continue;
    const std::size_t first = parts.size() - place.count;
    bool fits = true;
    std::u16string folder;
    for (std::size_t i = 0; i < place.count && fits; ++i) {
      if (place.parts[i] == u"*") {
        folder = parts[first + i];
      } else {
        fits = equalUpcased(parts[first + i], place.parts[i]);
      }
    }
    if (!fits) continue;
    match.found = true;
    match.kind = place.kind;
    match.folder = place.kind == PlaceKind::Config ? parts.back() : folder;
    if (place.kind == PlaceKind::ServiceProfile && folder.empty()) match.folder = parts[parts.size() - 2];
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::u16string& joined = i < first ? match.top : match.suffix;
      joined.append(upcased(parts[i]));
      joined.push_back(u'/');
    }
    return match;
  }
  return match;
}

std::u16string_view serviceSid(std::u16string_view folder) {
  for (const ServiceProfile& profile : kServiceProfiles) {
    if (equalUpcased(profile.folder, folder)) return profile.sid;
  }
  return {};
}

std::u16string_view configFileOf(HiveRole role) {
  for (const ConfigHive& hive : kConfigHives) {
    if (hive.role == role) return hive.file;
  }
  return {};
}

// The SID of the profile whose image path ends in `folder`.
std::u16string sidOfProfile(const std::vector<ProfileEntry>& profiles, std::u16string_view folder) {
  for (const ProfileEntry& profile : profiles) {
    const std::vector<std::u16string> parts = splitAt(profile.imagePath, u'\\', false);
    if (!parts.empty() && equalUpcased(parts.back(), folder)) return profile.sid;
  }
  return {};
}

struct Naming {
  const std::vector<ProfileEntry>* profiles = nullptr;
  /// A profile's place (its installation's top and folder, upcased): the SID its UsrClass root names.
  std::map<std::u16string, std::u16string> classesSids;
};

// The SID of a "<SID>_Classes" root key; empty for another name.
std::u16string sidOfClassesRoot(const HiveFacts& facts) {
  constexpr std::u16string_view kClasses = u"_Classes";
  const std::u16string_view name = facts.rootName;
  if (name.size() <= kClasses.size() || !equalUpcased(name.substr(name.size() - kClasses.size()), kClasses)) return {};
  const std::u16string_view sid = name.substr(0, name.size() - kClasses.size());
  return looksLikeSid(sid) ? std::u16string(sid) : std::u16string();
}

std::u16string profileKey(const PlaceMatch& place) { return place.top + u"|" + upcased(place.folder); }

// The mount of a user hive from its profile folder (empty when unknown) and what it holds.
void nameUserHive(const FoundHive& hive, HiveRole role, const PlaceMatch& place, std::u16string_view folder,
                  const Naming& naming, MountedHive& out) {
  const bool classes = role == HiveRole::Usrclass;
  std::u16string sid(serviceSid(folder));
  if (!sid.empty() && classes) sid.clear();
  if (sid.empty() && !folder.empty() && naming.profiles != nullptr) sid = sidOfProfile(*naming.profiles, folder);
  if (sid.empty() && place.found) {
    // The profile's UsrClass.dat, whose root key is named by the user's SID.
    const auto found = naming.classesSids.find(profileKey(place));
    if (found != naming.classesSids.end()) sid = found->second;
  }
  if (sid.empty()) sid = hive.facts.heldSid;
  std::u16string name = !sid.empty() ? sid : std::u16string(folder);
  if (name.empty()) return;
  out.sid = sid;
  out.mount = std::u16string(kUsers) + name + (classes ? u"_Classes" : u"");
}

void nameHive(const FoundHive& hive, const PlaceMatch& place, const Naming& naming, MountedHive& out) {
  HiveRole role = hive.facts.role;
  const std::vector<std::u16string> loaded = splitAt(hive.facts.loadedFrom, u'\\', false);
  const bool loadedAsDefault = loaded.size() >= 2 && equalUpcased(loaded[loaded.size() - 2], u"Config") &&
                               equalUpcased(loaded.back(), u"DEFAULT");
  const bool atDefault = place.found && place.kind == PlaceKind::Config && equalUpcased(place.folder, u"DEFAULT");
  if (role == HiveRole::Ntuser && (atDefault || loadedAsDefault)) role = HiveRole::Default;
  out.role = role;
  switch (role) {
    case HiveRole::Default: out.mount = std::u16string(kUsers) + u".DEFAULT"; return;
    case HiveRole::Bcd: {
      // The system's boot store, not a template beside the config hives.
      const bool store = place.found ? place.kind == PlaceKind::BootStore
                                     : loaded.size() >= 2 && equalUpcased(loaded[loaded.size() - 2], u"Boot") &&
                                           equalUpcased(loaded.back(), u"BCD");
      if (store) out.mount = std::u16string(kMachine) + u"BCD00000000";
      return;
    }
    case HiveRole::Ntuser:
    case HiveRole::Usrclass: {
      std::u16string folder;
      if (place.found && (place.kind == PlaceKind::UserProfile || place.kind == PlaceKind::UserClasses ||
                          place.kind == PlaceKind::ServiceProfile)) {
        folder = place.folder;
      } else if (role == HiveRole::Ntuser && loaded.size() >= 2) {
        folder = loaded[loaded.size() - 2];
      }
      // The profile every new user's hive is copied from is no one's.
      if (role == HiveRole::Ntuser && equalUpcased(folder, u"Default")) return;
      nameUserHive(hive, role, place, folder, naming, out);
      return;
    }
    case HiveRole::Amcache:
    case HiveRole::Unknown: return;
    default: out.mount = std::u16string(kMachine) + std::u16string(configFileOf(role)); return;
  }
}

// A place holds the hive of its role: config/SYSTEM a SYSTEM hive, a profile's NTUSER.DAT a user hive.
bool placeFits(const PlaceMatch& place, HiveRole role) {
  switch (place.kind) {
    case PlaceKind::Config:
      return equalUpcased(place.folder, u"DEFAULT") ? role == HiveRole::Ntuser
                                                    : role != HiveRole::Unknown && equalUpcased(configFileOf(role), place.folder);
    case PlaceKind::ServiceProfile:
    case PlaceKind::UserProfile: return role == HiveRole::Ntuser;
    case PlaceKind::UserClasses: return role == HiveRole::Usrclass;
    case PlaceKind::BootStore: return role == HiveRole::Bcd;
  }
  return false;
}

}  // namespace

MountStatus assignMounts(const std::vector<FoundHive>& hives, std::vector<MountedHive>& out) {
  if (hives.empty()) return MountStatus::NoHive;
  const std::size_t n = hives.size();
  std::vector<PlaceMatch> places(n);
  std::vector<bool> copy(n, false);  // a snapshot or a RegBack copy: never mounted
  std::vector<MountedHive> result(n);
  bool standard = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::u16string> parts = splitAt(hives[i].path, u'/', true);
    for (const std::u16string& part : parts) {
      if (containsUpcased(part, u"HarddiskVolumeShadowCopy")) result[i].snapshot = true;
      if (equalUpcased(part, u"RegBack")) copy[i] = true;
    }
    copy[i] = copy[i] || result[i].snapshot;
    if (copy[i]) continue;
    places[i] = matchPlace(parts);
    if (places[i].found && !placeFits(places[i], hives[i].facts.role)) places[i] = PlaceMatch{};
    standard = standard || places[i].found;
  }
  // One place held by two installations with different bytes: which machine is meant is unknown.
  std::map<std::u16string, std::size_t> heldAt;  // place suffix: first hive there
  for (std::size_t i = 0; i < n; ++i) {
    if (!places[i].found) continue;
    const auto [at, fresh] = heldAt.try_emplace(places[i].suffix, i);
    if (!fresh && places[at->second].top != places[i].top && !sameContent(hives[at->second], hives[i])) {
      return MountStatus::TwoInstallations;
    }
  }
  // SIDs come from the SOFTWARE hive that is mounted: the first at its standard place, or in a
  // flat folder the first of all.
  Naming naming;
  for (std::size_t i = 0; i < n && naming.profiles == nullptr; ++i) {
    if (!copy[i] && hives[i].facts.role == HiveRole::Software && (!standard || places[i].found)) {
      naming.profiles = &hives[i].facts.profiles;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (places[i].found && places[i].kind == PlaceKind::UserClasses && !sidOfClassesRoot(hives[i].facts).empty()) {
      naming.classesSids.try_emplace(profileKey(places[i]), sidOfClassesRoot(hives[i].facts));
    }
  }
  for (std::size_t i = 0; i < n; ++i) nameHive(hives[i], places[i], naming, result[i]);
  // At each name: the hives that may be mounted there (at their standard place, or anywhere in a
  // flat folder), byte-identical ones counted once. One content alone is mounted, its first copy.
  std::map<std::u16string, std::vector<std::size_t>> byMount;
  for (std::size_t i = 0; i < n; ++i) {
    if (!result[i].mount.empty() && !copy[i] && (!standard || places[i].found)) byMount[upcased(result[i].mount)].push_back(i);
  }
  for (const auto& [mount, candidates] : byMount) {
    bool oneContent = true;
    for (std::size_t i : candidates) oneContent = oneContent && sameContent(hives[i], hives[candidates.front()]);
    // At standard places two contents at one name come from one installation (two profiles that
    // name one SID): the first is mounted.
    if (oneContent || standard) result[candidates.front()].mounted = true;
  }
  std::map<std::pair<Sha256Digest, std::uint64_t>, std::vector<std::size_t>> byContent;
  for (std::size_t i = 0; i < n; ++i) byContent[{hives[i].sha256, hives[i].size}].push_back(i);
  for (const auto& [content, copies] : byContent) {
    for (std::size_t i : copies) {
      for (std::size_t j : copies) {
        if (i != j) result[i].duplicates.push_back(j);
      }
    }
  }
  out = std::move(result);
  return MountStatus::Ok;
}
