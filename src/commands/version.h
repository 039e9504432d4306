// The program's version, as --version and an export's header give it.
#pragma once

#include <string_view>

namespace countylog {

#ifndef COUNTYLOG_VERSION
#define COUNTYLOG_VERSION "0.0.0"
#endif
inline constexpr std::string_view kVersion = COUNTYLOG_VERSION;

}  // namespace countylog
