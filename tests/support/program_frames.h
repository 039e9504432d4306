// Every frame one in-process run of the program draws, as a person typing would see them.
#pragma once

#include <string_view>
#include <vector>

#include "console/text_screen.h"
#include "log/county_record.h"

namespace countylog::testing {

// The run on `keys` (one key a byte, each typed only once the program waits for it) over a log
// of `log`: every frame it was about to wait on, then the one it ended with.
std::vector<Frame> ProgramFrames(std::string_view keys, const std::vector<CountyRecord>& log);

}  // namespace countylog::testing
