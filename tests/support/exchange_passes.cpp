#include "exchange_passes.h"

#include <cstring>
#include <utility>

namespace countylog::testing {

void SortByExchangePasses(std::vector<IndexEntry>& entries) {
  const int count = static_cast<int>(entries.size());
  // 1-based positions, as the description numbers them.
  const auto at = [&entries](int position) -> IndexEntry& {
    return entries[static_cast<std::size_t>(position - 1)];
  };
  for (int gap = count / 2; gap > 0; gap /= 2) {
    int limit = count - gap;
    for (;;) {
      int lastExchange = 0;
      for (int p = 1; p <= limit; ++p) {
        // Keys of 20 bytes each: CompareText is an unsigned byte comparison.
        if (std::memcmp(at(p).key.data(), at(p + gap).key.data(), kKeyLength) > 0) {
          std::swap(at(p), at(p + gap));
          lastExchange = p;
        }
      }
      if (lastExchange == 0) break;
      limit = lastExchange;
    }
  }
}

}  // namespace countylog::testing
