// What each shape of a map says: a county's tooltip tells its records under the pass asked for
// (a state's map in the book is drawn at a pass of two or more).
#include "commands/map/map_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_run.h"
#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/topojson.h"
#include "log/county_record.h"
#include "text.h"

namespace countylog {
namespace {

TEST(ComposeMap, ACountysTooltipTellsItsRecordsUnderThePass) {
  const CountyList list = CountyList::LoadDefault();
  const Atlas atlas = TieAtlas(DecodeTopology(testing::ReadBytes(COUNTYLOG_TOPOJSON_ATLAS)), list);
  const Adjacency adjacency = Adjacency::LoadDefault(list);
  std::vector<CountyRecord> records;
  for (const char* county : {"JACKSON-MS", "JACKSON-MS", "HINDS-MS", "ADAMS-MS", "ADAMS-MS", "ADAMS-MS"}) {
    CountyRecord record{};
    StoreFixed(record.county, county);
    records.push_back(record);
  }
  AwardFilter pass2;
  pass2.pass = 2;
  const CountyTally tally = TallyCounties(AwardLog(records, list, adjacency), pass2);
  const MapDrawing drawing = ComposeMap(atlas, list, tally, "MS");
  const auto tooltip = [&](std::string_view fips) {
    for (const MapShape& shape : drawing.shapes) {
      if (shape.id == fips) return shape.tooltip;
    }
    return std::string("no shape ") + std::string(fips);
  };
  EXPECT_EQ(tooltip("28059"), "Jackson, MS: worked, 2 records");
  EXPECT_EQ(tooltip("28001"), "Adams, MS: worked, 3 records");
  EXPECT_EQ(tooltip("28049"), "Hinds, MS: needed, 1 record");
  EXPECT_EQ(tooltip("28163"), "Yazoo, MS: needed");
}

}  // namespace
}  // namespace countylog
