// `countylog check`: what a county text being heard now would earn, one answer a line, for a
// second terminal beside a net.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/award.h"
#include "commands/commands.h"
#include "commands/record_text.h"

namespace countylog {

// The log's tallies a check answers from: under the filters given, and for each endorsement
// (band or mode group) the answer may name.
class CheckTallies {
 public:
  // charset: how record text is shown to the reader at hand.
  CheckTallies(const AwardLog& log, const AwardFilter& filter, Charset charset);

  enum class Format { Text, Json };
  // One answer line (ending in a newline) for a county text; matched is false for a text that
  // names no county nor place.
  std::string Answer(std::string_view text, Format format, bool& matched) const;

 private:
  // A band or group alone; its tally is counted only when an answer needs its claims.
  struct Endorsement {
    std::string name;  // "40m", "CW"
    AwardFilter filter;
    mutable std::optional<AwardTally> tally;
  };
  bool NeededFor(const Endorsement& endorsement, std::size_t county, int records) const;
  const AwardLog& log_;
  AwardFilter filter_;
  Charset charset_;
  AwardTally tally_;
  std::vector<Endorsement> endorsements_;
};

struct CheckArgs {
  AwardFilter filter;
  bool json = false;
  std::vector<std::string> texts;  // empty: one a line from standard input
};

int RunCheck(const CheckArgs& args, const CommandIo& io);

}  // namespace countylog
