// countylog map: the worked counties drawn as one SVG or HTML file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace countylog {

// args: what follows "map". Exit status: 0 done, 1 a failure, 2 a usage error.
int MapCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace countylog
