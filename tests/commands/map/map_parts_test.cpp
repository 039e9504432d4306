// The map's pure parts: text for XML, the records of each county.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/award/county_list.h"
#include "commands/award/adjacency.h"
#include "commands/map/county_tally.h"
#include "commands/map/svg_map.h"
#include "commands/map/topojson.h"
#include "log/county_record.h"
#include "text.h"

namespace countylog {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const char* const kReplacement = "\xEF\xBF\xBD";

// A broken sequence costs one replacement for each of its bytes, not one for the whole: the
// overlong pair gives two, the surrogate three. Reading goes on at the next byte, so the bracket
// after a cut-short C3 survives.
TEST(XmlEscaped, MarkupAsEntitiesAndWhatXmlCannotHoldReplaced) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Jackson, MS: worked, 3 records", "Jackson, MS: worked, 3 records"},
      {"<a href=\"x\">&'</a>", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;"},
      {"Do\xC3\xB1" "a Ana", "Do\xC3\xB1" "a Ana"},        // two-byte UTF-8 stays
      {"\xE2\x80\x94 \xF0\x9F\x93\xBB", "\xE2\x80\x94 \xF0\x9F\x93\xBB"},
      {std::string("a\0b", 3), std::string("a") + kReplacement + "b"},
      {"\x01\t\n\x7F", std::string(kReplacement) + kReplacement + kReplacement + kReplacement},
      {"\x80", kReplacement},                                // a lone continuation byte
      {"\xC3", kReplacement},                                // cut short at the end
      {"\xC3(", std::string(kReplacement) + "("},
      {"\xC0\xAF", std::string(kReplacement) + kReplacement},  // overlong
      {"\xED\xA0\x80", std::string(kReplacement) + kReplacement + kReplacement},  // surrogate
      {"\xEF\xBF\xBE", std::string(kReplacement) + kReplacement + kReplacement},  // U+FFFE
      {"\xF4\x90\x80\x80", std::string(kReplacement) + kReplacement + kReplacement + kReplacement},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlEscaped(c.in), c.out) << c.in;
}

TEST(DrawMapSvg, ABorderFarOffAShapeOfNoSizeStaysWithinWhatThePathCanHold) {
  // The frame fits the one county, a point: the state's arc lands 10^20 units off the page.
  const Topology topology = DecodeTopology(
      R"({"type":"Topology","objects":{"counties":{"type":"GeometryCollection","geometries":[)"
      R"({"type":"Polygon","id":"1","arcs":[[0]]}]},"states":{"type":"GeometryCollection",)"
      R"("geometries":[{"type":"Polygon","id":"2","arcs":[[1]]}]}},)"
      R"("arcs":[[[0,0],[0,0],[0,0]],[[-1e9,1e9],[1e9,-1e9],[5,5]]]})");
  MapDrawing drawing;
  drawing.shapes.push_back({0, "1", CountyFill::Needed, "", "", ""});
  drawing.borderStates.push_back(0);
  const std::string svg = DrawMapSvg(topology, drawing);
  // The text searched for is 26 characters long, so at + 26 is the first character after the M.
  // The path then starts at one bound and steps to the opposite one, which makes the relative step
  // twice the bound: from -10^12 to 10^12 is 2 * 10^12.
  const std::size_t at = svg.find("id=\"states\" class=\"b\" d=\"M");
  ASSERT_NE(at, std::string::npos) << svg;
  // Held at 10^12 units either way.
  EXPECT_TRUE(svg.substr(at + 26).starts_with("-1000000000000 1000000000000l2000000000000-2000000000000"))
      << svg.substr(at, 90);
}

TEST(TallyCounties, CountsTheRecordsOfEachCountyBesideTheProgress) {
  // In the list's order Hinds is county 0, Jackson 1 and the Alaska district 2. Richmond City is
  // no county of the award and is number 0 of the other list.
  CountyList list = CountyList::Parse(
      "MS\tHinds\tcounty\t\n"
      "MS\tJackson\tcounty\t\n"
      "AK\tSecond Judicial District\tcounty\tNome|Kusilvak\n"
      "VA\tRichmond City\tindependent-city\t\n");
  std::vector<CountyRecord> records;
  for (const char* county : {"JACKSON-MS", "jackson county-ms", "JACKSON-MS", "NOME-AK",
                             "KUSILVAK-AK", "RICHMOND CITY-VA", "JAKSON-MS", "JAKSON-MS", "HINDS"}) {
    CountyRecord record{};
    StoreFixed(record.county, county);
    records.push_back(record);
  }
  const Adjacency adjacency = Adjacency::Parse("", list);
  const AwardLog log(records, list, adjacency);
  CountyTally tally = TallyCounties(log, AwardFilter{});
  // Hinds has none, since HINDS names no state. Jackson has three, the lower-case spelling with
  // them. Nome and Kusilvak both count for their district, which makes two.
  EXPECT_EQ(tally.countyRecords, (std::vector<int>{0, 3, 2}));
  EXPECT_EQ(tally.nonTargetRecords, (std::vector<int>{1}));
  // Counties, not records: Jackson's three records and the district's two make two worked.
  EXPECT_EQ(tally.progress.worked, 2);
  ASSERT_NE(tally.State("MS"), nullptr);
  EXPECT_EQ(tally.State("MS")->worked, 1);
  EXPECT_EQ(tally.State("VA"), nullptr);  // no county of the award there
  // Of the nine records five fall to counties and one to Richmond City. The three left make two
  // rows, as equal texts share one.
  ASSERT_EQ(tally.progress.unmatched.size(), 2u);
  // By state, a text naming none first.
  EXPECT_EQ(tally.progress.unmatched[0].text, "HINDS");
  EXPECT_EQ(tally.progress.unmatched[1].text, "JAKSON-MS");
  EXPECT_EQ(tally.progress.unmatched[1].records, 2);
}

}  // namespace
}  // namespace countylog
