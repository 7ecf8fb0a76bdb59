#pragma once
// Compressed chunks and clusters inflated on several threads when one read spans many of them (a
// hive read by its runs straight into its memory): each thread takes a contiguous share of the
// chunks, the caller's own among them, and where the system gives no thread the caller does the
// rest itself.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "disk/disk_status.h"
#include "platform/thread.h"

inline constexpr unsigned kMaxChunkThreads = 8;
/// Fewer chunks than this are not worth a thread.
inline constexpr std::uint64_t kChunksPerThread = 16;

/// Runs `work(first, end)` over [0, count) in contiguous shares; the first failing status (in
/// share order) is returned, Ok when every share succeeds.
template <typename Work>
[[nodiscard]] DiskStatus spreadChunks(std::uint64_t count, const Work& work) {
  const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxChunkThreads);
  const std::size_t shares = static_cast<std::size_t>(std::clamp<std::uint64_t>(count / kChunksPerThread, 1, cores));
  if (shares == 1) return work(std::uint64_t{0}, count);
  struct Share {
    const Work* work;
    std::uint64_t first, end;
    DiskStatus status = DiskStatus::Ok;
    OsThread thread{};
    bool started = false;
    void operator()() { status = (*work)(first, end); }
  };
  std::array<Share, kMaxChunkThreads> part{};
  for (std::size_t i = 0; i < shares; ++i) {
    part[i] = Share{&work, count * i / shares, count * (i + 1) / shares};
  }
  for (std::size_t i = 1; i < shares; ++i) part[i].started = startThread(part[i], part[i].thread) == 0;
  part[0]();
  for (std::size_t i = 1; i < shares; ++i) {
    if (part[i].started) {
      joinThread(part[i].thread);
    } else {
      part[i]();
    }
  }
  for (std::size_t i = 0; i < shares; ++i) {
    if (part[i].status != DiskStatus::Ok) return part[i].status;
  }
  return DiskStatus::Ok;
}
