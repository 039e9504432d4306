// `countylog list` on a generated log: numbered records, file order or the index's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

TEST(List, NumbersTheRecordsInFileOrderOrTheIndexsOrder) {
  TempDirectory dir;
  // The fixed seed gives the same counties on every run.
  std::mt19937 random(3);
  std::vector<std::string> counties;
  std::set<std::string> seen;
  while (counties.size() < 300) {
    std::string county;
    for (int i = 0; i < 6; ++i) county += static_cast<char>('A' + random() % 26);
    // Repeats are skipped: two equal counties would leave their order in the sorted listing open,
    // as std::sort does not keep ties in place.
    if (seen.insert(county).second) counties.push_back(county + "-TX");
  }
  std::string log, fileOrder = "number,county,callsign,city,band,mode\r\n";
  for (std::size_t i = 0; i < counties.size(); ++i) {
    log += Record(counties[i], "K" + std::to_string(i), "", 20, "CW");
    fileOrder += std::to_string(i + 1) + "," + counties[i] + ",K" + std::to_string(i) + ",,20,CW\r\n";
  }
  // Seven bytes are short of the 58 a record takes, so neither expected listing has a row for
  // them.
  WriteBytes(dir / "COU.DAT", log + "PARTIAL");  // a partial tail is no record

  const CommandResult file = RunCommand(dir.Path(), {"list", "--format", "csv"});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_TRUE(file.out == fileOrder);

  std::vector<std::size_t> order(counties.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return counties[a] < counties[b]; });
  std::string byCounty = "number,county,callsign,city,band,mode\r\n";
  for (const std::size_t i : order) {
    // The number stays the record's place in the file, not its rank: if the tenth record sorts
    // first, the first row starts with 10.
    byCounty += std::to_string(i + 1) + "," + counties[i] + ",K" + std::to_string(i) + ",,20,CW\r\n";
  }
  const CommandResult sorted = RunCommand(dir.Path(), {"list", "--sort", "county", "--format", "csv"});
  EXPECT_EQ(sorted.status, 0) << sorted.err;
  EXPECT_TRUE(sorted.out == byCounty);

  const CommandResult text = RunCommand(dir.Path(), {"list"});
  std::istringstream lines(text.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "    #  County                     Call      City                    Band  Mode");
  std::getline(lines, line);
  // By the header, Call to City is 10 columns and City to Band 24. K0 takes 2 of those 34, and 20
  // sits right-aligned under Band, 2 columns in, which makes 34 spaces again.
  EXPECT_EQ(line, "    1  " + counties[0] + std::string(25 - counties[0].size(), ' ') +
                      "  K0" + std::string(34, ' ') + "20  CW");
  // Listing leaves the log as it was, the partial tail included.
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log + "PARTIAL");
}

}  // namespace
}  // namespace countylog::testing
