// A full log of the award's counties, 32,767 records drawn at random with repeats, one text in
// twenty mistyped; written once as COU.DAT of a directory kept to the end of the run.
#pragma once

#include <random>
#include <string>

#include "command_run.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "log_bytes.h"

namespace countylog::bench {

inline std::string FullAwardLog() {
  static const CountyList list = CountyList::LoadDefault();
  std::mt19937 random(1987);
  std::string log;
  for (int i = 0; i < 32767; ++i) {
    std::string county = StoredForm(list.Counties()[random() % list.Counties().size()]);
    if (random() % 20 == 0) county[random() % (county.size() - 3)] = 'Q';
    log += testing::Record(county.substr(0, 25), std::string("K").append(std::to_string(random() % 100000)), "TOWN",
                           40, i % 2 ? "SSB" : "CW");
  }
  return log;
}

inline const testing::TempDirectory& FullLogDirectory() {
  static const testing::TempDirectory* dir = [] {
    auto* d = new testing::TempDirectory;
    testing::WriteBytes(*d / "COU.DAT", FullAwardLog());
    return d;
  }();
  return *dir;
}

}  // namespace countylog::bench
