/*
 * Runs a plain function on a new OS thread and later waits for it, handing over function and
 * context in a heap block.
 */
#include "platform/thread.h"

#include <process.h>
#include <windows.h>

#include <cstdlib>

namespace {

struct Start {
  void (*entry)(void*);
  void* context;
};

// Started through the C runtime, which sets up its own state for the thread.
unsigned __stdcall run(void* start) {
  // Copied out first, since the block is freed before the entry runs.
  const Start s = *static_cast<Start*>(start);
  std::free(start);
  s.entry(s.context);
  return 0;
}

}  // namespace

std::uint32_t startThread(void (*entry)(void* context), void* context, OsThread& thread) {
  auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  *start = Start{entry, context};
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, run, start, 0, nullptr);
  if (handle == 0) {
    // Read before free, which may change it; no thread started, so the block is still ours.
    const DWORD error = GetLastError();
    std::free(start);
    return error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY;
  }
  thread.value = handle;
  return 0;
}

// Closes the handle too, so join a thread only once.
void joinThread(OsThread thread) {
  const auto handle = reinterpret_cast<HANDLE>(thread.value);
  (void)WaitForSingleObject(handle, INFINITE);
  (void)CloseHandle(handle);
}
