// The index's sort exactly as described, exchange pass by exchange pass: the reference that
// SortIndex is checked against and measured beside.
#pragma once

#include <vector>

#include "log/county_index.h"

namespace countylog::testing {

// Shell sort with halving gaps and shortened exchange passes over the full 20-character keys;
// whole entries are exchanged, equal keys never.
void SortByExchangePasses(std::vector<IndexEntry>& entries);

}  // namespace countylog::testing
