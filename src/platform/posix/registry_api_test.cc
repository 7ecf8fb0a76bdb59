// Outside Windows there is no live registry: every key, the roots included, is missing.
#include "platform/registry_api.h"

#include <gtest/gtest.h>

#include <array>

#include "registry/live_backend.h"
#include "registry/source.h"

TEST(LiveRegistryPosix, EveryOpenFailsAsNotFoundAndLeavesTheHandle) {
  // The empty path asks for the root itself, so the predefined keys must be missing too, not only
  // what lies below them.
  for (const std::u16string_view path : {u"", u"Software", u"SOFTWARE\\Microsoft"}) {
    for (const std::uintptr_t root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                                      HKEY_CURRENT_CONFIG}) {
      SCOPED_TRACE(root);
      // An arbitrary nonzero value, so that a failed open which wrote 0 to the handle would show.
      std::uintptr_t key = 1234;
      EXPECT_EQ(liveBackendOpenKey(root, 0x100, path, key), ERROR_FILE_NOT_FOUND);
      EXPECT_EQ(key, 1234u);
    }
  }
}

TEST(LiveRegistryPosix, QueriesOfAnyHandleFailWithEverythingZero) {
  KeyInfo info;
  // Filled with stale values first: the zeros expected below can then only come from the failed
  // call clearing the record, not from its initial state.
  info.subkeyCount = info.valueCount = info.maxValueDataSize = 9;
  info.className = u"stale";
  EXPECT_NE(liveBackendQueryKeyInfo(1, info), ERROR_SUCCESS);
  EXPECT_EQ(info.subkeyCount, 0u);
  EXPECT_EQ(info.valueCount, 0u);
  EXPECT_EQ(info.maxValueDataSize, 0u);
  EXPECT_TRUE(info.className.empty());

  // Set again because the query above has just left subkeyCount at 0, which would hide a call that
  // clears nothing.
  info.subkeyCount = info.maxSubkeyNameLength = 9;
  EXPECT_NE(liveBackendQuerySubkeyInfo(1, info), ERROR_SUCCESS);
  EXPECT_EQ(info.subkeyCount, 0u);
  EXPECT_EQ(info.maxSubkeyNameLength, 0u);

  std::array<char16_t, 8> name{};
  std::array<std::byte, 8> data{};
  SubkeyRecord subkey;
  ValueRecord value;
  EXPECT_NE(liveBackendEnumSubkey(1, 0, name, subkey), ERROR_SUCCESS);
  EXPECT_NE(liveBackendEnumValue(1, 0, name, data, value), ERROR_SUCCESS);
  liveBackendCloseKey(1);
}
