/*
 * Checks how one EWF segment name leads to the next: 99 goes on to letters, a carry changes the
 * first letter, and a name without a successor gives an empty string.
 */
#include "disk/ewf_image.h"

#include <gtest/gtest.h>

TEST(EwfImage, SegmentNames) {
  const struct {
    std::u16string_view path, next;
  } rows[] = {
      {u"disk.E01", u"disk.E02"}, {u"disk.E09", u"disk.E10"}, {u"disk.E99", u"disk.EAA"},
      {u"disk.EAZ", u"disk.EBA"}, {u"disk.EZZ", u"disk.FAA"}, {u"d/x.e99", u"d/x.eaa"},
      {u"disk.ZZZ", u""},         {u"E01", u""},              {u"disk.E0", u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.path.begin(), row.path.end()));
    EXPECT_EQ(nextEwfSegmentName(row.path), row.next);
  }
}
