// The live registry through advapi32, against a tree this test writes below
// HKEY_CURRENT_USER\Software (and HKEY_LOCAL_MACHINE\Software for the views) and removes again.
#include "platform/registry_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/process.h"
#include "registry/live_backend.h"
#include "registry/source.h"
// After the registry headers: <windows.h> turns their ERROR_* and HKEY_* names into macros of
// the same values, which is harmless from here on.
#include <windows.h>

namespace {

// The roots as the front end passes them (the Windows macros are HKEY pointers), and the
// Windows macros' values as the 32-bit codes our calls take and return.
constexpr std::uintptr_t kUser = 0x80000001u;     // HKEY_CURRENT_USER
constexpr std::uintptr_t kMachine = 0x80000002u;  // HKEY_LOCAL_MACHINE
constexpr auto kKeyRead = static_cast<std::uint32_t>(KEY_READ);
constexpr auto kView64 = static_cast<std::uint32_t>(KEY_WOW64_64KEY);
constexpr auto kView32 = static_cast<std::uint32_t>(KEY_WOW64_32KEY);
constexpr auto kMoreData = static_cast<std::uint32_t>(ERROR_MORE_DATA);
const wchar_t* const kTestPath = L"Software\\KestrunLiveTest";

HKEY createKey(HKEY parent, const wchar_t* path, const std::wstring& className = L"", REGSAM view = 0) {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(parent, path, 0, className.empty() ? nullptr : const_cast<wchar_t*>(className.c_str()),
                                         0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr);
  return status == ERROR_SUCCESS ? key : nullptr;
}

void setValue(HKEY key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
}

std::vector<BYTE> utf16z(const std::u16string& text) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

class LiveRegistry : public testing::Test {
 protected:
  // Values in creation order: name, type, data. Enumeration returns them in this order.
  struct Value {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };

  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kTestPath);
    HKEY root = createKey(HKEY_CURRENT_USER, kTestPath);
    ASSERT_NE(root, nullptr);
    values_ = {
        {u"", REG_SZ, utf16z(u"default")},
        {u"\u540D\u524D", REG_SZ, utf16z(u"\u65E5\u672C")},
        {u"Short", REG_DWORD, {0x07}},  // shorter than its type
        {u"Big", REG_BINARY, std::vector<BYTE>(5000, 0xAB)},
        {u"Empty", REG_NONE, {}},
    };
    for (const Value& v : values_) {
      const std::wstring name(v.name.begin(), v.name.end());
      setValue(root, name.c_str(), v.type, v.data);
    }
    HKEY sub = createKey(root, L"Sub", L"MyClass");
    ASSERT_NE(sub, nullptr);
    RegCloseKey(sub);
    // A class longer than the 260-character buffer of the query.
    HKEY longClass = createKey(root, L"LongClassKey", std::wstring(300, L'c'));
    ASSERT_NE(longClass, nullptr);
    setValue(longClass, L"one", REG_DWORD, {1, 0, 0, 0});
    HKEY child = createKey(longClass, L"Child");
    RegCloseKey(child);
    RegCloseKey(longClass);
    RegCloseKey(root);
  }

  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kTestPath); }

  std::uintptr_t open(std::u16string_view path) {
    std::uintptr_t key = 0;
    EXPECT_EQ(liveOpenKey(kUser, path, kKeyRead | kView64, key), 0u);
    return key;
  }

  std::vector<Value> values_;
};

}  // namespace

TEST_F(LiveRegistry, OpensByFullPathBelowAPredefinedRoot) {
  std::uintptr_t key = 77;
  EXPECT_EQ(liveOpenKey(kUser, u"Software\\KestrunLiveTest\\Missing", kKeyRead, key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 77u);

  // Stored case is not required to open; the empty path opens the root itself (Windows may hand
  // back the predefined handle as it is, which closing leaves usable).
  const std::uintptr_t sub = open(u"SOFTWARE\\kestrunlivetest\\sub");
  EXPECT_NE(sub, 0u);
  liveCloseKey(sub);
  const std::uintptr_t root = open(u"");
  EXPECT_NE(root, 0u);
  std::uint32_t subkeys = 0, longest = 0;
  EXPECT_EQ(liveQuerySubkeys(root, subkeys, longest), 0u);
  EXPECT_GT(subkeys, 0u);  // Software at least
  liveCloseKey(root);
  const std::uintptr_t again = open(u"Software");
  EXPECT_NE(again, 0u);
  liveCloseKey(again);
}

TEST_F(LiveRegistry, QueryReportsCountsMaximaClassAndTime) {
  const std::uintptr_t key = open(u"Software\\KestrunLiveTest");
  KeyInfo info;
  EXPECT_EQ(liveBackendQueryKeyInfo(key, info), 0u);
  EXPECT_EQ(info.subkeyCount, 2u);
  EXPECT_EQ(info.maxSubkeyNameLength, 12u);  // LongClassKey
  EXPECT_EQ(info.valueCount, 5u);
  EXPECT_EQ(info.maxValueNameLength, 5u);  // Short, Empty
  EXPECT_EQ(info.maxValueDataSize, 5000u);
  EXPECT_TRUE(info.className.empty());
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t nowTicks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  EXPECT_LE(info.lastWriteTime, nowTicks);
  EXPECT_GT(info.lastWriteTime, nowTicks - 3'000'000'000ull);  // written within the last five minutes
  liveCloseKey(key);

  const std::uintptr_t sub = open(u"Software\\KestrunLiveTest\\Sub");
  EXPECT_EQ(liveBackendQueryKeyInfo(sub, info), 0u);
  EXPECT_EQ(info.className, u"MyClass");
  EXPECT_EQ(info.subkeyCount, 0u);
  liveCloseKey(sub);
}

TEST_F(LiveRegistry, ClassTooLongForTheBufferStillGivesCountsWithoutClass) {
  const std::uintptr_t key = open(u"Software\\KestrunLiveTest\\LongClassKey");
  std::array<char16_t, 260> classBuffer{};
  KeyInfo info;
  info.valueCount = 99;
  EXPECT_EQ(liveQueryKey(key, classBuffer, info), kMoreData);
  EXPECT_EQ(info.valueCount, 99u);

  EXPECT_EQ(liveBackendQueryKeyInfo(key, info), kMoreData);
  EXPECT_EQ(info.subkeyCount, 1u);
  EXPECT_EQ(info.valueCount, 1u);
  EXPECT_EQ(info.maxValueDataSize, 4u);
  EXPECT_TRUE(info.className.empty());
  liveCloseKey(key);
}

TEST_F(LiveRegistry, EnumeratesEveryValueAndSubkeyByIndex) {
  // The order is the registry's own (Wine keeps values sorted by name, Windows in creation
  // order), so each value is matched by its name.
  const std::uintptr_t key = open(u"Software\\KestrunLiveTest");
  std::array<char16_t, 6> name{};
  std::vector<std::byte> data(5001);
  std::vector<bool> seen(values_.size());
  for (std::uint32_t i = 0; i < values_.size(); ++i) {
    SCOPED_TRACE(i);
    std::uint32_t length = 0, type = 0, size = 0;
    ASSERT_EQ(liveEnumValue(key, i, name, length, type, data, size), 0u);
    EXPECT_EQ(name[length], u'\0');
    const std::u16string got(name.data(), length);
    const auto match = std::find_if(values_.begin(), values_.end(), [&](const Value& v) { return v.name == got; });
    ASSERT_NE(match, values_.end());
    seen[static_cast<std::size_t>(match - values_.begin())] = true;
    EXPECT_EQ(type, match->type);
    ASSERT_EQ(size, match->data.size());
    EXPECT_TRUE(std::equal(match->data.begin(), match->data.end(), reinterpret_cast<const BYTE*>(data.data())));
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<std::ptrdiff_t>(values_.size()));
  std::uint32_t length = 0, type = 0, size = 0;
  EXPECT_EQ(liveEnumValue(key, static_cast<std::uint32_t>(values_.size()), name, length, type, data, size),
            ERROR_NO_MORE_ITEMS);

  const char16_t* subkeys[] = {u"LongClassKey", u"Sub"};  // subkeys come sorted on both
  std::array<char16_t, 13> keyName{};
  for (std::uint32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(liveEnumKey(key, i, keyName, length), 0u);
    EXPECT_EQ(std::u16string(keyName.data(), length), subkeys[i]);
  }
  liveCloseKey(key);
}

TEST_F(LiveRegistry, BuffersThatAreTooSmallFailAndLeaveTheOutputs) {
  const std::uintptr_t key = open(u"Software\\KestrunLiveTest");
  std::array<char16_t, 6> name{};
  std::array<char16_t, 5> shortName{};  // "Short" needs six with its terminator
  std::vector<std::byte> data(5001);
  const auto indexOf = [&](std::u16string_view wanted) {
    for (std::uint32_t i = 0; i < values_.size(); ++i) {
      std::uint32_t length = 0, type = 0, size = 0;
      if (liveEnumValue(key, i, name, length, type, data, size) == 0 && std::u16string_view(name.data(), length) == wanted) {
        return i;
      }
    }
    return 999u;
  };
  std::uint32_t length = 11, type = 22, size = 33;
  struct Case {
    const char* what;
    std::uint32_t index;
    std::span<char16_t> name;
    std::span<std::byte> data;
  };
  const Case cases[] = {
      {"name", indexOf(u"Short"), shortName, data},
      {"data", indexOf(u"Big"), name, std::span<std::byte>(data).first(4999)},
      {"no data buffer", indexOf(u"Short"), name, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(liveEnumValue(key, c.index, c.name, length, type, c.data, size), kMoreData);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(type, 22u);
    EXPECT_EQ(size, 33u);
  }
  // A value without data needs no data buffer.
  EXPECT_EQ(liveEnumValue(key, indexOf(u"Empty"), name, length, type, {}, size), 0u);
  EXPECT_EQ(size, 0u);
  std::array<char16_t, 12> keyName{};  // "LongClassKey" needs 13
  EXPECT_EQ(liveEnumKey(key, 0, keyName, length), kMoreData);
  liveCloseKey(key);
}

TEST(LiveRegistryView, Wow64ViewsSeeTheirOwnSoftwareKey) {
  if (sizeof(void*) == 4 && !runsUnderWow64()) GTEST_SKIP() << "32-bit Windows has one view";
  const wchar_t* path = L"Software\\KestrunViewTest";
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0);
  HKEY made = createKey(HKEY_LOCAL_MACHINE, path, L"", KEY_WOW64_32KEY);
  if (made == nullptr) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
  RegCloseKey(made);
  std::uintptr_t key = 0;
  EXPECT_EQ(liveOpenKey(kMachine, u"Software\\KestrunViewTest", kKeyRead | kView32, key), 0u);
  liveCloseKey(key);
  EXPECT_EQ(liveOpenKey(kMachine, u"Software\\KestrunViewTest", kKeyRead | kView64, key), ERROR_FILE_NOT_FOUND);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0);
}
