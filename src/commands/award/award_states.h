// The states whose counties the award counts: the 50 states (the District of Columbia is no
// target), known without reading the county list.
#pragma once

#include <span>
#include <string_view>

namespace countylog {

// An upper-case USPS code of one of the 50 states.
bool IsAwardState(std::string_view code);
// A state of the list with no target counties, only a place claimed for an adjoining county:
// DC.
bool IsStateWithoutTargets(std::string_view code);
// The 50 codes in alphabetical order.
std::span<const std::string_view> AwardStates();

}  // namespace countylog
