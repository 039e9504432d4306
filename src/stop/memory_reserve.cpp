#include "stop/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace countylog {

namespace {
// The new-handler has no argument: this is how it finds the reserve it gives back.
void** currentBlock = nullptr;
}  // namespace

// malloc, not new: a failure here must not need an exception, which may find no memory either.
MemoryReserve::MemoryReserve() : block_(std::malloc(kSize)) {
  // Left untouched: it holds address space, not resident pages, and giving it back returns that
  // space to whatever a limit on it (RLIMIT_AS) allows next.
  if (block_ == nullptr) return;
  currentBlock = &block_;
  std::set_new_handler(&MemoryReserve::OnAllocationFailure);
}

MemoryReserve::~MemoryReserve() {
  if (currentBlock == &block_) {
    std::set_new_handler(nullptr);
    currentBlock = nullptr;
  }
  std::free(block_);
}

void MemoryReserve::OnAllocationFailure() {
  // Once: the failure itself still fails, and every later one fails at once.
  std::set_new_handler(nullptr);
  if (currentBlock != nullptr) {
    std::free(*currentBlock);
    *currentBlock = nullptr;
  }
  throw std::bad_alloc();
}

}  // namespace countylog
