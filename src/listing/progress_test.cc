/*
 * Checks the texts of the progress display without a listing or a console. Percentages and name
 * cuts are tables of inputs and results. The counter test instead takes one meter through three
 * redraws, each relying on the shown text that the redraw before it left there.
 */
#include "listing/progress.h"

#include <gtest/gtest.h>

#include <limits>

#include "text/utf.h"

TEST(ProgressPercent, TruncatedDoubleQuotientTimesHundred) {
  struct Case {
    std::int32_t visited, total, expected;
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // A quotient above 1 is not held at 100: 3/2 gives 150. Results too large for the type end at
  // kMax, as 1/0 does, and 0/0 gives 0.
  const Case cases[] = {
      {29, 100, 28},  // 29 / 100 * 100.0 lies just below 29, and so for 57 and 58
      {57, 100, 56},     {58, 100, 57}, {50, 100, 50}, {1, 1500, 0}, {15, 1500, 1}, {1500, 1500, 100},
      {1, 1, 100},       {3, 2, 150},   {1, 3, 33},    {2, 3, 66},   {kMax, 1, kMax},
      // Never out of the integer range, not even when the count went wrong.
      {1, 0, kMax},      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.visited) + "/" + std::to_string(c.total));
    EXPECT_EQ(progressPercent(c.visited, c.total), c.expected);
  }
}

TEST(ProgressName, CutToConsoleWidthLess19) {
  struct Case {
    std::size_t length;
    std::int32_t width;
    std::size_t kept;
    bool cut;
  };
  // 80 - 19 leaves 61 columns, so 61 characters stay whole and 62 are cut. At width 10 the room is
  // negative, and even an empty name gets the dots.
  const Case cases[] = {
      {61, 80, 61, false}, {62, 80, 61, true}, {1000, 80, 61, true}, {5, 19, 0, true},
      {0, 19, 0, false},   {5, 10, 0, true},   {0, 10, 0, true},     {5, 24, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " in " + std::to_string(c.width));
    std::u16string name;
    for (std::size_t i = 0; i < c.length; ++i) name.push_back(static_cast<char16_t>(u'a' + i % 26));
    std::u16string out = u">";
    appendProgressName(name, c.width, out);
    std::string expected = ">";  // built in steps: GCC 12 misreports "literal + string" (-Wrestrict)
    expected += toUtf8(name.substr(0, c.kept));
    expected += c.cut ? "... " : " ";
    EXPECT_EQ(toUtf8(out), expected);
  }
}

TEST(ProgressCounter, BackspacesOverTheLastCounterThenTheNext) {
  ProgressMeter meter;
  meter.totalKeys = 100;
  meter.visitedKeys = 29;
  std::u16string out;
  appendCounterRedraw(meter, false, out);
  EXPECT_EQ(toUtf8(out), "29/100 (28%)");
  EXPECT_EQ(toUtf8(meter.shownText), "29/100 (28%)");

  // More visits than counted keys are shown as they are. The 12 backspaces cover "29/100 (28%)".
  meter.visitedKeys = 101;
  out.clear();
  appendCounterRedraw(meter, false, out);
  EXPECT_EQ(toUtf8(out), std::string(12, '\b') + "101/100 (101%)");

  out.clear();
  appendCounterRedraw(meter, true, out);
  EXPECT_EQ(toUtf8(out), std::string(14, '\b') + "101/101 (100%)");
  EXPECT_EQ(toUtf8(meter.shownText), "101/101 (100%)");
}
