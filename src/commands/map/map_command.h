// countylog map: the worked counties drawn as one SVG or HTML file.
#pragma once

#include <string>

#include "commands/award/award.h"
#include "commands/commands.h"

namespace countylog {

struct MapArgs {
  std::string output;         // empty: counties.svg or counties.html; "-": standard output
  std::string format = "svg";  // or "html"
  std::string state;          // upper case, one the atlas draws; empty: the whole country
  AwardFilter filter;         // --band, --mode
};

int RunMap(const MapArgs& args, const CommandIo& io);

}  // namespace countylog
