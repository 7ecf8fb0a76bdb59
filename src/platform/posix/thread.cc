/*
 * Starts and joins POSIX threads, passing the entry function and its context through a small heap
 * block. The new thread frees that block if pthread_create succeeds, and startThread does so if it
 * fails.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct Start {
  void (*entry)(void*);
  void* context;
};

void* run(void* start) {
  const Start s = *static_cast<Start*>(start);
  // The copy above lets the block go before entry runs, however long that takes.
  std::free(start);
  s.entry(s.context);
  return nullptr;
}

}  // namespace

std::uint32_t startThread(void (*entry)(void* context), void* context, OsThread& thread) {
  static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));
  auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (start == nullptr) return ENOMEM;
  *start = Start{entry, context};
  pthread_t id{};
  if (const int status = pthread_create(&id, nullptr, run, start); status != 0) {
    std::free(start);
    return static_cast<std::uint32_t>(status);
  }
  // Clears the bytes that a pthread_t narrower than the value would leave unset.
  thread.value = 0;
  std::memcpy(&thread.value, &id, sizeof id);
  return 0;
}

void joinThread(OsThread thread) {
  pthread_t id{};
  std::memcpy(&id, &thread.value, sizeof id);
  (void)pthread_join(id, nullptr);
}
