// The log's 3-character modes: the award's mode group of each, and the ADIF MODE and SUBMODE
// export writes for it. One table serves both, so a mode is read the same way everywhere.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace countylog {

// SSB, CW and Digital are the groups an endorsement is earned in; Other (AM, FM, digital
// voice, image) counts toward the basic award alone.
enum class ModeGroup { Ssb, Cw, Digital, Other };

struct ModeRow {
  std::string_view stored;      // upper case, as a record holds it
  ModeGroup group;
  std::string_view adifMode;    // empty: ADIF has no mode of that name
  std::string_view adifSubmode; // may be empty
};

// Every known mode, in the order `countylog help modes` prints them.
std::span<const ModeRow> ModeTable();
// The row of a stored mode, compared trimmed and without case; nullptr for an unknown mode.
const ModeRow* FindMode(std::string_view storedMode);

// "SSB", "CW", "Digital", "Other".
std::string_view ModeGroupName(ModeGroup group);
// ssb, cw, digital (any case): the groups an endorsement is earned in; nullopt otherwise.
std::optional<ModeGroup> EndorsementGroup(std::string_view name);
// Their names as EndorsementGroup takes them, in lower case.
std::span<const std::string_view> EndorsementGroupNames();

// The table as `countylog help modes` prints it.
std::string ModeTableText();

}  // namespace countylog
