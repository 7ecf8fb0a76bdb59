// The bundled sample hive (tests/fixtures/sample.hiv): a small software-style tree that holds
// every value type, a class, a default value and non-ASCII names, with fixed timestamps, so the
// same bytes come out on every run.
#include "support/sample_hive.h"

namespace hivebuild {
namespace {

// One hour is 3600 seconds of 10,000,000 such units.
constexpr std::uint64_t kHour = 36'000'000'000ull;  // in 100 ns units

// Counts from a fixed base, not the clock: at(3) is kDefaultTime + 108,000,000,000.
std::uint64_t at(int hours) { return kDefaultTime + static_cast<std::uint64_t>(hours) * kHour; }

// Subkeys are taken by value, so a child must be complete before it is passed in. The class name
// has no parameter and is set on the result.
Key key(std::u16string name, int hours, std::vector<Value> values = {}, std::vector<Key> subkeys = {}) {
  Key k;
  k.name = std::move(name);
  k.lastWriteTime = at(hours);
  k.values = std::move(values);
  k.subkeys = std::move(subkeys);
  return k;
}

// The data is stored as given, with no check against the type number, so each caller must pair the
// two: 4 with dword, 7 with multiSz.
Value value(std::u16string name, std::uint32_t type, std::vector<std::byte> data) {
  return Value{std::move(name), type, std::move(data), false};
}

// A serial port's resources: an I/O range 0x3F8-0x3FF and interrupt 4.
std::vector<std::byte> fullResourceDescriptor() {
  // 48 bytes: a 16-byte header and two 16-byte descriptors, so the count must change with them.
  // The port's start 0x3F8 and length 8 give the last port, 0x3F8 + 8 - 1 = 0x3FF.
  return bytesOf({
      0x01, 0x00, 0x00, 0x00,  // interface type: ISA
      0x00, 0x00, 0x00, 0x00,  // bus number
      0x01, 0x00, 0x01, 0x00,  // partial list version 1, revision 1
      0x02, 0x00, 0x00, 0x00,  // two descriptors
      0x01, 0x01, 0x05, 0x00,  // port, device-exclusive, flags
      0xF8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
      0x02, 0x01, 0x01, 0x00,  // interrupt, device-exclusive, latched
      0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
  });
}

std::vector<std::byte> resourceList() {
  std::vector<std::byte> data = bytesOf({0x01, 0x00, 0x00, 0x00});
  // Held in a local because insert needs both iterators from one vector; two calls would give two.
  // The result is 4 + 48 = 52 bytes.
  const std::vector<std::byte> full = fullResourceDescriptor();
  data.insert(data.end(), full.begin(), full.end());
  return data;
}

std::vector<std::byte> resourceRequirementsList() {
  // The size field covers the whole list: 32 bytes of header, 8 of alternative list and 32 of
  // descriptor make 72. Another descriptor means changing both the size and the count.
  return bytesOf({
      0x48, 0x00, 0x00, 0x00,  // list size 72
      0x01, 0x00, 0x00, 0x00,  // ISA
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // bus, slot
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // reserved
      0x01, 0x00, 0x00, 0x00,  // one alternative list
      0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,  // version, revision, one descriptor
      0x00, 0x01, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00,  // option, port, exclusive, flags
      0x08, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // length 8, alignment 1
      0xF8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // minimum address
      0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // maximum address
  });
}

// WINDOWPLACEMENT-like: length, flags, show command, two points and a rectangle (40 bytes).
std::vector<std::byte> windowPlacement() {
  return bytesOf({
      0x2C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0x6E, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00,
      0x4E, 0x04, 0x00, 0x00,
  });
}

}  // namespace

// Builds the tree from the leaves up, moving each finished key into its parent's list; a local
// must not be changed after that, as the change would not reach the tree.
Key sampleHiveTree() {
  // With the keys below, the types 0 to 11 all occur, and 0x20 stands for one outside that range.
  // 0x12345678 in big-endian form would read as 0x78563412 if its bytes were taken in the wrong
  // order.
  Key settings = key(u"Settings", 3,
                     {
                         value(u"AutoSave", 4, dword(1)),
                         value(u"AutoSaveSeconds", 4, dword(1234567)),
                         value(u"UndoLimit", 4, dword(0xFFFFFFFFu)),
                         value(u"Signature", 5, dwordBigEndian(0x12345678u)),
                         value(u"WindowPlacement", 3, windowPlacement()),
                         value(u"LastSession", 11, qword(133'480'000'000'000'000ull)),
                         value(u"RecentFiles", 7,
                               multiSz({u"C:\\Users\\Public\\Plan.txt", u"D:\\Notes\\Minutes 2024.txt"})),
                         value(u"ExcludedFolders", 7, multiSz({})),
                         value(u"TemplateDir", 2, sz(u"%APPDATA%\\Larkspur\\Quill\\Templates")),
                         value(u"Marker", 0, bytesOf({0x01, 0x02, 0x0A})),
                         value(u"Reserved", 0, {}),
                         value(u"LayoutState", 0x20, bytesOf({0x51, 0x4C, 0x53, 0x00, 0x02, 0x00, 0x10, 0x80})),
                         value(u"Résumé", 1, sz(u"Curriculum vitæ")),
                         value(u"表示名", 1, sz(u"日本語の設定")),
                     });
  // Must come before settings is moved into editor.
  settings.className = u"QuillSettings";

  // The names are deliberately unsorted. Ignoring case, beta comes before Spellcheck; by plain
  // code units it comes after, since 'b' is 0x62 and 'S' is 0x53.
  Key plugins = key(u"Plugins", 4, {},
                    {
                        key(u"Spellcheck", 5,
                            {value(u"Enabled", 4, dword(1)), value(u"Dictionary", 1, sz(u"en-GB"))}),
                        key(u"beta", 6, {value(u"Enabled", 4, dword(0))}),
                        key(u"Café", 7, {value(u"Roast", 1, sz(u"Medium"))}),
                        key(u"日本語", 8, {value(u"表示名", 1, sz(u"日本語プラグイン"))}),
                        key(u"Alpha", 9, {value(u"Enabled", 4, dword(1))}),
                    });

  // The value with the empty name is the key's default value.
  Key editor = key(u"Quill Editor", 2,
                   {
                       value(u"", 1, sz(u"Quill Editor")),
                       value(u"InstallPath", 1, sz(u"C:\\Program Files\\Larkspur\\Quill")),
                       value(u"Version", 1, sz(u"4.2.17")),
                       value(u"Build", 11, qword(4'002'017)),
                   },
                   {std::move(settings), std::move(plugins)});

  // The link text spells out the path of the editor key, so renaming Software, Larkspur Systems or
  // Quill Editor means changing it too.
  Key shared = key(u"Shared", 10,
                   {value(u"CurrentEditor", 6,
                          utf16(u"\\Registry\\Machine\\Software\\Larkspur Systems\\Quill Editor"))});

  // Resources holds the bytes of BootConfig after a count, so an edit to fullResourceDescriptor
  // changes both; Requirements repeats the port range in its own bytes.
  Key port = key(u"Port0", 12,
                 {
                     value(u"Resources", 8, resourceList()),
                     value(u"BootConfig", 9, fullResourceDescriptor()),
                     value(u"Requirements", 10, resourceRequirementsList()),
                     value(u"FriendlyName", 1, sz(u"Gauge serial port (COM1)")),
                 });
  Key gauge = key(u"Gauge Monitor", 11, {value(u"SampleRate", 4, dword(250))},
                  {key(u"Devices", 12, {}, {std::move(port)})});

  // Some keys share an hour with their parent, as here with 1, so a timestamp does not identify a
  // key.
  Key software = key(u"Software", 1, {},
                     {
                         key(u"Larkspur Systems", 1, {}, {std::move(editor), std::move(shared)}),
                         key(u"Tidewater Instruments", 11, {}, {std::move(gauge)}),
                     });
  Key root = key(u"", 0, {}, {std::move(software)});
  return root;
}


}  // namespace hivebuild
