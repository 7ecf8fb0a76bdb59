#include "platform/thread.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Each thread gets its own task, and what it wrote is there once it is joined.
TEST(Thread, RunsEachTaskAndJoinWaitsForIt) {
  struct Task {
    int input = 0;
    long long sum = 0;
    void operator()() {
      for (int i = 1; i <= input; ++i) sum += i;
    }
  };
  std::array<Task, 4> tasks{};
  std::array<OsThread, 4> threads{};
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    tasks[i].input = 100000 * static_cast<int>(i + 1);
    ASSERT_EQ(startThread(tasks[i], threads[i]), 0u);
  }
  for (const OsThread thread : threads) joinThread(thread);
  for (const Task& task : tasks) {
    const long long n = task.input;
    EXPECT_EQ(task.sum, n * (n + 1) / 2);
  }
}

}  // namespace
