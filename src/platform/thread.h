#pragma once
// Threads started without exceptions: where the system has no thread to give, the caller gets a
// status and carries on with the threads it has.
#include <cstdint>

/// A started thread, to be joined once.
struct OsThread {
  std::uintptr_t value = 0;
};

/// Runs `entry(context)` on a new thread; `context` must stay valid until the thread is joined.
/// Returns 0 or a non-zero OS error (nothing was started then); `thread` is untouched on failure.
[[nodiscard]] std::uint32_t startThread(void (*entry)(void* context), void* context, OsThread& thread);

/// Waits until the thread has ended, and releases it.
void joinThread(OsThread thread);

/// Runs `task()` on a new thread; `task` must stay valid until the thread is joined.
template <typename Task>
[[nodiscard]] std::uint32_t startThread(Task& task, OsThread& thread) {
  return startThread([](void* context) { (*static_cast<Task*>(context))(); }, &task, thread);
}
