/*
 * Answers from one fixed table whether a code is one of the 50 states, and hands out a view of the
 * same table. The search compares exact bytes, so a lower-case "tx" is not found; the table lasts
 * as long as the program, and so does the view.
 */
#include "commands/award/award_states.h"

#include <algorithm>
#include <array>

namespace countylog {

namespace {

constexpr std::array<std::string_view, 50> kAwardStates{
    "AK", "AL", "AR", "AZ", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "IA", "ID",
    "IL", "IN", "KS", "KY", "LA", "MA", "MD", "ME", "MI", "MN", "MO", "MS", "MT",
    "NC", "ND", "NE", "NH", "NJ", "NM", "NV", "NY", "OH", "OK", "OR", "PA", "RI",
    "SC", "SD", "TN", "TX", "UT", "VA", "VT", "WA", "WI", "WV", "WY"};

}  // namespace

bool IsAwardState(std::string_view code) {
  return std::find(kAwardStates.begin(), kAwardStates.end(), code) != kAwardStates.end();
}

bool IsStateWithoutTargets(std::string_view code) { return code == "DC"; }

std::span<const std::string_view> AwardStates() { return kAwardStates; }

}  // namespace countylog
