// Memory kept back for the stop. When an allocation first fails, the reserve is given back and
// the failure goes on as std::bad_alloc: the "Out of string space" stop that follows redraws the
// screen and hands the terminal back with that memory, instead of failing again inside the stop.
#pragma once

#include <cstddef>

namespace countylog {

class MemoryReserve {
 public:
  static constexpr std::size_t kSize = 1 << 20;

  // One at a time: it is the process's new-handler while it lives. Without the memory for it,
  // Held() is false: a run that short of memory cannot even report a later failure.
  MemoryReserve();
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;

  bool Held() const { return block_ != nullptr; }

 private:
  static void OnAllocationFailure();

  void* block_;
};

}  // namespace countylog
