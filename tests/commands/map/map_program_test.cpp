// countylog map on the built program: its files read by real readers (xmllint, and rsvg-convert
// rendering the picture whose pixels libpng then reads).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"
#include "program_fixture.h"

namespace countylog {
namespace {

namespace fs = std::filesystem;
using testing::Record;
using testing::ScratchDirectory;
using testing::WriteBytes;

// Wraps a text in single quotes for the shell. A quote inside closes the quoting, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'. An empty text becomes '', which the shell
// still passes on as an argument.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Gives the file's bytes unchanged. A file that cannot be opened gives an empty text and no error,
// so tests that depend on a file being there check for it separately.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The status stays -1 for a command that did not end by exiting, which no expected status equals.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// A shell command line run in dir, its output kept apart from dir.
Ran RunIn(const fs::path& dir, const std::string& command) {
  // Together with the process id this gives every run its own pair of output files, so neither a
  // later run nor another test process writes over them.
  static int serial = 0;
  fs::path base = fs::temp_directory_path() /
                  ("countylog-map-run-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
  // The command goes in as it stands, so callers quote its parts themselves. The redirections
  // belong to the last command of the line, not to the cd before it.
  std::string line = "cd " + Quoted(dir.string()) + " && " + command + " >" +
                     Quoted(base.string() + ".out") + " 2>" + Quoted(base.string() + ".err");
  int status = std::system(line.c_str());
  Ran ran;
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = ReadAll(base.string() + ".out");
  ran.err = ReadAll(base.string() + ".err");
  fs::remove(base.string() + ".out");
  fs::remove(base.string() + ".err");
  return ran;
}

// The arguments are not quoted here: one string can hold several of them, and '' inside it reaches
// the program as an empty argument.
std::string Map(const std::string& args) { return Quoted(COUNTYLOG_BINARY) + " map " + args; }

// Gives each test a scratch directory of its own. WriteLog puts the log there, Run starts commands
// there, and Path names files there, so a relative name in a command and the same name given to
// Path or XPath mean one file.
class MapProgram : public ::testing::Test {
 protected:
  // Writes one record for each text, in order, alike but for the county. An earlier log is
  // replaced, so a test may call this again between runs.
  void WriteLog(const std::vector<std::string>& counties) {
    std::string bytes;
    for (const std::string& county : counties) bytes += Record(county, "W5XYZ", "JACKSON", 40, "SSB");
    // The stream is a temporary that closes at the end of this statement, so the log is complete
    // on disk before a command reads it.
    std::ofstream(scratch_.LogPath(), std::ios::binary) << bytes;
  }
  Ran Run(const std::string& command) { return RunIn(scratch_.Path(), command); }
  // The text an XPath expression gives on a file of the scratch directory.
  std::string XPath(const std::string& file, const std::string& expression) {
    // The elements are in a namespace and no prefix is bound for xmllint, so the expressions match
    // on local-name() instead of plain element names. In XPath, string() of nothing is empty: an
    // expected "" therefore also means that the element or attribute is absent.
    Ran ran = Run("xmllint --xpath " + Quoted(expression) + " " + Quoted(file));
    EXPECT_EQ(ran.status, 0) << expression << ": " << ran.err;
    if (ran.out.ends_with('\n')) ran.out.pop_back();  // xmllint ends a result with a line
    return ran.out;
  }
  fs::path Path(const std::string& file) const { return scratch_.Path() / file; }

  ScratchDirectory scratch_;
};

// The rings of an SVG path as this program writes it (M, m, l, z), in page units.
using Ring = std::vector<std::pair<double, double>>;
// Gathers numbers until the next letter, then applies them in pairs under the letter before them.
// M1 2l3 4z gives one ring of (1,2) and (4,6). The start is not repeated at the end, so users of a
// ring must join its last point to its first.
std::vector<Ring> ParsePath(const std::string& d) {
  std::vector<Ring> rings;
  std::vector<double> numbers;
  char command = 0;
  double x = 0;
  double y = 0;
  double startX = 0;
  double startY = 0;
  auto flush = [&] {
    // Takes whole pairs only, and does nothing when no numbers are waiting, as after a z.
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
      if (command == 'M' && i == 0) {
        x = numbers[0];
        y = numbers[1];
      } else {
        x += numbers[i];
        y += numbers[i + 1];
      }
      if ((command == 'M' || command == 'm') && i == 0) {
        rings.emplace_back();
        startX = x;
        startY = y;
      }
      // Points go to the last ring begun, so a path has to open with M or m before any other pair.
      rings.back().emplace_back(x, y);
    }
    numbers.clear();
  };
  const char* at = d.c_str();
  while (*at != '\0') {
    if (std::isalpha(static_cast<unsigned char>(*at))) {
      // The numbers gathered so far belong to the old letter and must be applied before it is
      // replaced.
      flush();
      command = *at++;
      // Closing a ring takes the pen back to the ring's start, and a following m counts from
      // there: in M1 1l2 0zm5 5 the second ring starts at (6,6), not at (8,6).
      if (command == 'z') {
        x = startX;
        y = startY;
      }
    } else if (std::isspace(static_cast<unsigned char>(*at)) || *at == ',') {
      ++at;
    } else {
      char* end = nullptr;
      // Takes the longest number from here and reports where it ended, so numbers need no space
      // between them: -1.5.5 is read as -1.5 and then .5.
      numbers.push_back(std::strtod(at, &end));
      // Nothing was read, so the place would never move on; the exception ends what would be an
      // endless loop.
      if (end == at) throw std::runtime_error("bad path at: " + std::string(at, 10));
      at = end;
    }
  }
  // The last numbers have no letter after them to set them off, as when a path ends without z.
  flush();
  return rings;
}

// The distance from a point to the nearest edge of the rings. It does not tell inside from
// outside; InteriorPoint settles that before it asks. Without any edge the answer is the starting
// 1e9.
double Clearance(const std::vector<Ring>& rings, double x, double y) {
  double nearest = 1e9;
  for (const Ring& ring : rings) {
    // j starts at the last point and then trails i by one, so the closing edge from last to first
    // is measured too.
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      auto [ax, ay] = ring[j];
      auto [bx, by] = ring[i];
      double dx = bx - ax, dy = by - ay;
      double length = dx * dx + dy * dy;
      // length is the squared length. t is where the point falls along the edge, held to its ends:
      // for the edge (0,0) to (10,0) and the point (13,4), t is 1.3, held at 1, and the distance
      // is 5. An edge of no length takes t as 0 to avoid dividing by zero.
      double t = length == 0 ? 0 : std::clamp(((x - ax) * dx + (y - ay) * dy) / length, 0.0, 1.0);
      nearest = std::min(nearest, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
    }
  }
  return nearest;
}

// A point well inside the shape, away from every border: of the middles of the inside
// stretches along many lines, the one farthest from any edge.
std::pair<double, double> InteriorPoint(const std::vector<Ring>& rings) {
  double top = 1e9;
  double bottom = -1e9;
  for (const Ring& ring : rings) {
    for (const auto& p : ring) {
      top = std::min(top, p.second);
      bottom = std::max(bottom, p.second);
    }
  }
  std::pair<double, double> best{0, 0};
  double clearest = 0;
  // The 39 lines divide the height into fortieths. The very top and bottom are left out, since a
  // shape has no room there.
  for (int line = 1; line < 40; ++line) {
    // The small shift moves a line off a height that is a whole tenth: with a top of 100 and a
    // height of 40 the first line lies at 101.013 instead of 101, where corners can lie.
    double y = top + (bottom - top) * line / 40 + 0.013;
    std::vector<double> hits;
    for (const Ring& ring : rings) {
      for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        auto [ax, ay] = ring[j];
        auto [bx, by] = ring[i];
        // An edge counts when its ends lie on different sides of the line. A corner exactly on the
        // line counts as not above it, so an outline passing through it is hit once. Level edges
        // never pass, which keeps by - ay from being zero in the division.
        if ((ay > y) != (by > y)) hits.push_back(ax + (y - ay) * (bx - ax) / (by - ay));
      }
    }
    std::sort(hits.begin(), hits.end());
    // Sorted, the crossings of closed rings pair up: from the first to the second is inside, from
    // the second to the third is a gap or a hole. Stepping by two looks at the inside stretches
    // only.
    for (std::size_t i = 0; i + 1 < hits.size(); i += 2) {
      double x = (hits[i] + hits[i + 1]) / 2;
      double clearance = Clearance(rings, x, y);
      if (clearance > clearest) {
        clearest = clearance;
        best = {x, y};
      }
    }
  }
  // 1.5 page units are 3 pixels in a picture drawn at twice the size, enough for rounding to a
  // whole pixel not to reach the border. A shape without any inside leaves clearest at 0 and fails
  // here.
  EXPECT_GT(clearest, 1.5) << "no room inside the shape";
  return best;
}

// Four bytes a pixel, row after row from the top with nothing between rows. Pixel counts on that
// layout, leaves out the fourth byte, and gives the colour as 0xRRGGBB.
struct Image {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgba;
  unsigned Pixel(double x, double y) const {
    auto px = static_cast<unsigned>(std::lround(x));
    auto py = static_cast<unsigned>(std::lround(y));
    // A negative coordinate turns into a huge unsigned number, so this one comparison catches both
    // sides. The answer 0 is also what a black pixel gives.
    if (px >= width || py >= height) return 0;
    const unsigned char* p = &rgba[(py * width + px) * 4];
    return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
  }
};

// Reads a picture in libpng's two steps: the first finds the size, the second decodes into a
// buffer made for it. If the first fails, the test is marked failed and an image of no size comes
// back, for which Pixel gives 0 everywhere.
Image ReadPng(const fs::path& path) {
  png_image image{};
  // libpng refuses the structure unless this is set before the first call.
  image.version = PNG_IMAGE_VERSION;
  Image result;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    ADD_FAILURE() << path << ": " << image.message;
    return result;
  }
  // Has to be set before the buffer is sized, since PNG_IMAGE_SIZE works from the format: four
  // bytes a pixel here.
  image.format = PNG_FORMAT_RGBA;
  result.width = image.width;
  result.height = image.height;
  result.rgba.resize(PNG_IMAGE_SIZE(image));
  // The row stride of 0 asks for rows packed without gaps, as Pixel's index expects.
  if (png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << path << ": " << image.message;
  }
  return result;
}

// Written as 0xRRGGBB, the way Pixel gives a colour, so the two compare directly.
constexpr unsigned kWorked = 0x1b7a3d;
constexpr unsigned kNeeded = 0xf3e6c4;

// Takes a range of greys, 138 to 212 with all three channels equal, and not one value. The needed
// colour has unequal channels and fails, and pure white lies above the range.
bool IsHatchGrey(unsigned rgb) {
  unsigned r = rgb >> 16;
  unsigned g = (rgb >> 8) & 0xFF;
  unsigned b = rgb & 0xFF;
  return r == g && g == b && r >= 0x8a && r <= 0xd4;
}

TEST_F(MapProgram, RendersEachCountyInTheColourOfItsStateWithItsTooltip) {
  // Three spellings of Hinds, which have to come out as three records of one county.
  WriteLog({"HINDS-MS", "hinds county-ms", "HINDS, MS", "NOME-AK", "HAWAII-HI"});
  Ran ran = Run(Map(""));
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "");
  ASSERT_TRUE(fs::exists(Path("counties.svg")));
  // Drawn at twice the size, hence the factor 2 on the page coordinates when a pixel is looked up.
  ASSERT_EQ(Run("rsvg-convert -z 2 counties.svg -o map.png").status, 0);
  Image png = ReadPng(Path("map.png"));
  ASSERT_GT(png.width, 1900u);

  // The css column holds the class of the shape: w worked, n needed, x no target. It also picks
  // the colour expected of the rendered pixel.
  const struct {
    const char* fips;
    const char* tooltip;
    const char* css;
  } cases[] = {
      {"28049", "Hinds, MS: worked, 3 records", "w"},
      {"28055", "Issaquena, MS: needed", "n"},
      {"51550", "Chesapeake City, VA: no target, claim an adjoining county", "x"},
      {"02180", "Nome, AK (Second Judicial District): worked, 1 record of Nome, 1 record in the district", "w"},
      // Another borough of the worked district: worked, with no record of its own.
      {"02185", "North Slope, AK (Second Judicial District): worked through its district, 1 record "
                "in the district, none of North Slope", "w"},
      {"02122", "Kenai Peninsula, AK (Third Judicial District): needed", "n"},
      {"15001", "Hawaii, HI: worked, 1 record", "w"},
      {"15009", "Maui, HI: needed", "n"},
  };
  for (const auto& c : cases) {
    std::string shape = "//*[@id='c" + std::string(c.fips) + "']";
    EXPECT_EQ(XPath("counties.svg", "string(" + shape + "/*[local-name()='title'])"), c.tooltip);
    EXPECT_EQ(XPath("counties.svg", "string(" + shape + "/@class)"), c.css) << c.fips;
    // The point comes from the path in the file itself, so the check holds wherever the map places
    // the county.
    auto [x, y] = InteriorPoint(ParsePath(XPath("counties.svg", "string(" + shape + "/@d)")));
    unsigned pixel = png.Pixel(x * 2, y * 2);
    if (std::string(c.css) == "x") {
      EXPECT_TRUE(IsHatchGrey(pixel)) << c.fips << std::hex << " " << pixel;
    } else {
      EXPECT_EQ(pixel, std::string(c.css) == "w" ? kWorked : kNeeded)
          << c.fips << " at " << x << "," << y << std::hex << ": " << pixel;
    }
  }
  // Three counties from five records: Hinds, the district of Nome, and Hawaii. The next line's 497
  // is 500 less these 3.
  EXPECT_EQ(XPath("counties.svg", "string(//*[local-name()='text'][1])"),
            "USA Counties Award: 3 of 3,077 counties worked");
  EXPECT_EQ(XPath("counties.svg", "string(//*[local-name()='text'][2])"),
            "Next tier 500: 497 to go.");
}

TEST_F(MapProgram, ABandOrModeGroupMapAndClaimedCountiesAsWorked) {
  // Each record has its own band and mode group, with 20m shared by the first and the last. The
  // city in Nevada is no target; its record counts for Douglas.
  std::ofstream(scratch_.LogPath(), std::ios::binary)
      << Record("HINDS-MS", "W5A", "", 20, "CW") + Record("ADAMS-MS", "W5B", "", 40, "SSB") +
             Record("CARSON CITY-NV", "W7C", "", 20, "FT8");
  // The last three columns are the classes of Hinds, Adams and Douglas. On 20m the CW and FT8
  // records remain, so the title says 2 and only Adams is needed. The band may be given without
  // its m: 40 is titled 40m.
  const struct {
    const char* args;
    const char* title;
    const char* hinds;
    const char* adams;
    const char* douglas;
  } cases[] = {
      {"", "USA Counties Award: 3 of 3,077 counties worked", "w", "w", "w"},
      {"--band 20m", "USA Counties Award on 20m: 2 of 3,077 counties worked", "w", "n", "w"},
      {"--band 40", "USA Counties Award on 40m: 1 of 3,077 counties worked", "n", "w", "n"},
      {"--mode ssb", "USA Counties Award in SSB: 1 of 3,077 counties worked", "n", "w", "n"},
      {"--mode digital", "USA Counties Award in Digital: 1 of 3,077 counties worked", "n", "n", "w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(Run(Map(std::string(c.args) + " -o m.svg")).status, 0);
    EXPECT_EQ(XPath("m.svg", "string(//*[local-name()='text'][1])"), c.title);
    EXPECT_EQ(XPath("m.svg", "string(//*[@id='c28049']/@class)"), c.hinds);
    EXPECT_EQ(XPath("m.svg", "string(//*[@id='c28001']/@class)"), c.adams);
    EXPECT_EQ(XPath("m.svg", "string(//*[@id='c32005']/@class)"), c.douglas);
  }
  ASSERT_EQ(Run(Map("-o m.svg")).status, 0);
  EXPECT_EQ(XPath("m.svg", "string(//*[@id='c32005']/*[local-name()='title'])"),
            "Douglas, NV: worked, claimed through CARSON CITY-NV");
  // Washoe borders on Carson City as well, but one record of the city claims one county only.
  EXPECT_EQ(XPath("m.svg", "string(//*[@id='c32031']/*[local-name()='title'])"), "Washoe, NV: needed");
  const Ran bad = Run(Map("--band 20x"));
  // Status 2 stands for a command line that is wrong, 1 for a run that fails, as the usage test
  // below also expects.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown band '20x'"), std::string::npos) << bad.err;
}

TEST_F(MapProgram, IsValidXmlWithOneShapeAndOneTooltipForEveryAtlasCounty) {
  WriteLog({"JACKSON-MS"});
  ASSERT_EQ(Run(Map("-o us.svg")).status, 0);
  EXPECT_EQ(Run("xmllint --noout us.svg").status, 0);
  const std::string shapes = "//*[local-name()='g'][@id='counties']/*[local-name()='path']";
  // The three counts work together: 3142 shapes, as many with exactly one title, and no more
  // titles than that in the whole file, so none belongs to anything else.
  EXPECT_EQ(XPath("us.svg", "count(" + shapes + ")"), "3142");
  EXPECT_EQ(XPath("us.svg", "count(" + shapes + "[count(*[local-name()='title'])=1])"), "3142");
  EXPECT_EQ(XPath("us.svg", "count(//*[local-name()='title'])"), "3142");
  // One borders path, drawn after the counties.
  EXPECT_EQ(XPath("us.svg", "count(//*[@id='states'])"), "1");
  // What comes later in an SVG is painted over what came before, so the order in the file decides
  // that the borders lie on top.
  EXPECT_EQ(XPath("us.svg", "count(//*[@id='states']/preceding::*[@id='counties'])"), "1");
  // Alaska's judicial districts parted by their own lines, under the state borders.
  EXPECT_EQ(XPath("us.svg", "count(//*[@id='districts']/following::*[@id='states'])"), "1");
  // Coordinates at a tenth of a unit at most.
  std::string svg = ReadAll(Path("us.svg"));
  // The longest run of digits after a point anywhere in the file; any other character ends a run.
  // For 12.5-3.25 it would be 2, from the 25.
  std::size_t digitsAfterPoint = 0;
  for (std::size_t i = 0, run = 0, afterPoint = 0; i < svg.size(); ++i) {
    char c = svg[i];
    if (c == '.') {
      afterPoint = 1;
      run = 0;
    } else if (afterPoint && c >= '0' && c <= '9') {
      digitsAfterPoint = std::max(digitsAfterPoint, ++run);
    } else {
      afterPoint = 0;
    }
  }
  // Exactly 1: some coordinate does use a tenth, and no number goes finer.
  EXPECT_EQ(digitsAfterPoint, 1u);
  EXPECT_LT(svg.size(), 1500000u);
}

TEST_F(MapProgram, OneStateAloneFillsThePictureWithItsCountiesNamed) {
  WriteLog({"JACKSON-MS", "MOBILE-AL"});
  // The state is given in small letters, which has to work like MS.
  ASSERT_EQ(Run(Map("--state ms -o ms.svg")).status, 0);
  EXPECT_EQ(Run("xmllint --noout ms.svg").status, 0);
  const std::string shapes = "//*[local-name()='path'][starts-with(@id,'c')]";
  EXPECT_EQ(XPath("ms.svg", "count(" + shapes + ")"), "82");
  // The same 82 as the line before, so each shape belongs to Mississippi, whose codes start with
  // 28.
  EXPECT_EQ(XPath("ms.svg", "count(" + shapes + "[starts-with(@id,'c28')])"), "82");
  EXPECT_EQ(XPath("ms.svg", "count(//*[local-name()='title'])"), "82");
  EXPECT_EQ(XPath("ms.svg", "count(//*[@id='districts'])"), "0");
  // Alaska alone keeps the lines between its judicial districts, every one the whole map draws.
  ASSERT_EQ(Run(Map("--state AK -o ak.svg")).status, 0);
  ASSERT_EQ(Run(Map("-o us.svg")).status, 0);
  const std::size_t districtLines =
      ParsePath(XPath("us.svg", "string(//*[@id='districts']/@d)")).size();
  // Without this, two maps with no district lines at all would agree at zero.
  EXPECT_GT(districtLines, 0u);
  // The lines are counted, not compared point by point, because each map is scaled to its own
  // frame.
  EXPECT_EQ(ParsePath(XPath("ak.svg", "string(//*[@id='districts']/@d)")).size(), districtLines);
  EXPECT_EQ(XPath("ms.svg", "string(//*[local-name()='text'][1])"),
            "Mississippi: 1 of 82 counties worked");
  // Names where they fit: most counties, Jackson among them; none of Alabama's.
  int named = std::stoi(XPath("ms.svg", "count(//*[@id='names']/*)"));
  EXPECT_GT(named, 60);
  EXPECT_LE(named, 82);
  EXPECT_EQ(XPath("ms.svg", "count(//*[@id='names']/*[.='Jackson'])"), "1");
  EXPECT_EQ(XPath("ms.svg", "count(//*[@id='names']/*[.='Mobile'])"), "0");
  // Scaled to fill: the state spans the picture's height (700 units) or width (980).
  double top = 1e9, bottom = -1e9, left = 1e9, right = -1e9;
  for (const Ring& ring : ParsePath(XPath("ms.svg", "string(//*[@id='states']/@d)"))) {
    for (auto [x, y] : ring) {
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  // One of the two is enough, since the state's proportions decide which side is filled first. The
  // 10 units are slack.
  EXPECT_TRUE(bottom - top > 690 || right - left > 970) << bottom - top << " " << right - left;
}

TEST_F(MapProgram, AMatchlessRecordChangesNoShapeAndIsListedAsUnmatched) {
  WriteLog({"JACKSON-MS", "HINDS-MS"});
  ASSERT_EQ(Run(Map("-o before.svg")).status, 0);
  WriteLog({"JACKSON-MS", "HINDS-MS", "JAKSON-MS", "JACKSON", "X<&>\"'\x01-TX"});
  ASSERT_EQ(Run(Map("-o after.svg")).status, 0);
  auto shapes = [&](const std::string& file) {
    std::string svg = ReadAll(Path(file));
    // Cuts from the group's opening tag to the first closing tag after it, which is the whole
    // group as long as no other group is nested in it.
    std::size_t start = svg.find("<g id=\"counties\">");
    return svg.substr(start, svg.find("</g>", start) - start);
  };
  EXPECT_EQ(shapes("before.svg"), shapes("after.svg"));

  // RICHMOND CITY-VA is a known place that is no target, so it belongs in a table of its own and
  // the unmatched rows stay at three.
  WriteLog({"JACKSON-MS", "HINDS-MS", "JAKSON-MS", "JACKSON", "X<&>\"'\x01-TX", "RICHMOND CITY-VA"});
  Ran ran = Run(Map("--format html"));
  ASSERT_EQ(ran.status, 0) << ran.err;
  ASSERT_TRUE(fs::exists(Path("counties.html")));
  EXPECT_EQ(Run("xmllint --noout counties.html").status, 0);
  // Asking for a row with a td leaves out the heading row, which holds no such cell.
  const std::string rows = "//*[@id='unmatched']/following-sibling::*[local-name()='table'][1]//"
                           "*[local-name()='tr'][*[local-name()='td']]";
  EXPECT_EQ(XPath("counties.html", "count(" + rows + ")"), "3");
  // By state, then by text; a text naming no state first.
  EXPECT_EQ(XPath("counties.html", "string(" + rows + "[1]/*[1])"), "JACKSON");
  // The string of a row is its cells run together: the stored text, 1 record, then the suggested
  // counties.
  EXPECT_EQ(XPath("counties.html", "string(" + rows + "[2])"), "JAKSON-MS1Jackson, MS; Madison, MS; Marion, MS");
  // XML cannot hold the control byte, so the page shows it as the four characters \x01. The markup
  // characters come back as they were stored.
  EXPECT_EQ(XPath("counties.html", "string(" + rows + "[3]/*[1])"), "X<&>\"'\\x01-TX");
  EXPECT_EQ(XPath("counties.html", "string(//*[@id='no-target']/following-sibling::*"
                                   "[local-name()='table'][1]//*[local-name()='td'][1])"),
            "RICHMOND CITY-VA");
  // The progress table: a row per state with counties, and the totals.
  const std::string states = "(//*[local-name()='tbody'])[1]/*[local-name()='tr']";
  // One fewer than the atlas's 51 states: the District of Columbia has no county of the award.
  EXPECT_EQ(XPath("counties.html", "count(" + states + ")"), "50");
  // Read as cells this is 2, 82, 80 and 2%: two of the 82 counties worked leave 80, and 2/82 is
  // 2.4 percent.
  EXPECT_EQ(XPath("counties.html", "string(" + states + "[*[1]='MS Mississippi'])"),
            "MS Mississippi282802%");
}

TEST_F(MapProgram, TheHtmlPageFetchesNothing) {
  WriteLog({"JACKSON-MS"});
  ASSERT_EQ(Run(Map("--format=html -o page.html")).status, 0);
  std::string page = ReadAll(Path("page.html"));
  for (const char* fetching : {"<script", "src=", "href=", "<link", "@import", "<iframe", "<object"}) {
    EXPECT_EQ(page.find(fetching), std::string::npos) << fetching;
  }
  // A url( may only go on with #, a reference to something within the page itself.
  for (std::size_t at = page.find("url("); at != std::string::npos; at = page.find("url(", at + 1)) {
    EXPECT_EQ(page.compare(at, 5, "url(#"), 0) << page.substr(at, 30);
  }
  // The only address is the SVG namespace's name, which no reader fetches.
  std::size_t http = page.find("http");
  // The first http in the page has to start the 26 characters of that name, and the next line
  // allows no second one.
  EXPECT_EQ(page.compare(http, 26, "http://www.w3.org/2000/svg"), 0);
  EXPECT_EQ(page.find("http", http + 1), std::string::npos);
}

TEST_F(MapProgram, StandardOutputUsageErrorsAndFailures) {
  WriteLog({"JACKSON-MS"});
  Ran out = Run(Map("-o -"));
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(out.out.starts_with("<?xml")) << out.out.substr(0, 40);
  // With - as the file name the map goes to standard output, and the file it would otherwise write
  // must not appear.
  EXPECT_FALSE(fs::exists(Path("counties.svg")));

  const struct {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--colour red", 2, "countylog map: unknown option '--colour'\nusage: countylog map"},
      {"extra", 2, "unexpected argument 'extra'"},
      {"--format png", 2, "unknown format 'png'"},
      {"--state", 2, "option '--state' needs a value"},
      {"--state XX", 2, "unknown state 'XX'"},
      {"--state MS --state AL", 2, "--state is given twice"},
      {"-o ''", 2, "option '-o' needs a file name"},
      {"-o no/such/dir/map.svg", 1, "countylog map: no/such/dir/map.svg: No such file or directory"},
  };
  // Standard output stays empty on every error, so the message never mixes with a map that is
  // being piped on.
  for (const auto& c : cases) {
    Ran ran = Run(Map(c.args));
    EXPECT_EQ(ran.status, c.status) << c.args;
    EXPECT_EQ(ran.out, "") << c.args;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.args << ": " << ran.err;
  }
  // Nothing written by any of them, not even a half file.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Path(""))) left.push_back(entry.path().filename());
  // Only the log is left. RunIn keeps what it captures outside the scratch directory, so those
  // files cannot turn up here.
  EXPECT_EQ(left, std::vector<std::string>{"COU.DAT"});

  // -C names the directory of the log and of the map.
  fs::create_directory(Path("sub"));
  fs::copy_file(Path("COU.DAT"), Path("sub/COU.DAT"));
  // Neither file is named: the log is found in sub, and counties.html, the default name, lands
  // there too.
  EXPECT_EQ(Run(Quoted(COUNTYLOG_BINARY) + " -C sub map --format html").status, 0);
  EXPECT_TRUE(fs::exists(Path("sub/counties.html")));

  Ran help = Run(Map("--help"));
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: countylog map [-o FILE] [--format svg|html] [--state ST]"));
  for (std::istringstream lines(help.out); !lines.eof();) {
    std::string line;
    std::getline(lines, line);
    // Keeps the help within the 80 columns of a plain terminal.
    EXPECT_LE(line.size(), 80u) << line;
  }
}

TEST_F(MapProgram, ReplacesAnOldMapWholeAndKeepsItWhenTheLogCannotBeRead) {
  WriteLog({"JACKSON-MS"});
  std::ofstream(Path("counties.svg")) << "old";
  ASSERT_EQ(Run(Map("")).status, 0);
  EXPECT_TRUE(ReadAll(Path("counties.svg")).starts_with("<?xml"));
  std::ofstream(Path("counties.svg")) << "old";
  // With the log gone the run fails, and the old map must come through untouched: nothing may be
  // written over it before the log has been read.
  fs::remove(Path("COU.DAT"));
  Ran ran = Run(Map(""));
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("no log here: COU.DAT does not exist"), std::string::npos) << ran.err;
  EXPECT_EQ(ReadAll(Path("counties.svg")), "old");
}


// Every name on a state's map lies inside its own county: rendered, each name in a colour of
// its own and each county in another, no letter's pixel falls on the page or a neighbour.
TEST_F(MapProgram, StateMapsKeepEveryNameInsideItsCounty) {
  WriteLog({"ADAMS-MS", "WARREN-MS", "HINDS-MS", "JACKSON-MS", "NORFOLK-VA", "FAIRFAX-VA",
            "JUNEAU-AK", "NOME-AK", "ORLEANS-LA", "CARSON CITY-NV", "MAUI-HI", "KENT-RI"});
  // No channel reaches 230, so white cannot come out. 67, 151 and 29 share no factor with 230, so
  // the colours repeat only after 230 numbers; a state with more shapes than that would have two
  // of one colour. Number 0 gives 20, 40, 60, which is #14283c.
  const auto colour = [](std::size_t i) {
    // Far apart in every channel, and never the page's white.
    return unsigned((i * 67 + 20) % 230) << 16 | unsigned((i * 151 + 40) % 230) << 8 |
           unsigned((i * 29 + 60) % 230);
  };
  const auto hex = [](unsigned rgb) {
    // Room for the # and six digits, and the zero that ends them.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb);
    return std::string(text);
  };
  for (const char* state : {"MS", "VA", "AK", "LA", "NV", "HI", "RI", "MD"}) {
    SCOPED_TRACE(state);
    ASSERT_EQ(Run(Map(std::string("--state ") + state + " -o s.svg")).status, 0);
    const std::string svg = ReadAll(Path("s.svg"));
    const std::size_t names = svg.find("<g id=\"names\">");
    ASSERT_NE(names, std::string::npos);
    // The 4 steps past the closing tag itself.
    const std::size_t namesEnd = svg.find("</g>", names) + 4;

    // Each county its own colour, without outlines; the titles tell whose colour is whose.
    std::string counties;
    std::vector<std::pair<std::string, unsigned>> owners;  // tooltip, colour
    const std::string open = "<path class=\"";
    // Copies the file up to the group of names, and at each county path swaps the class for a fill
    // of its own. Copying goes on at the id, so the shape keeps its data. The borders have their
    // id before the class, so they are not taken for counties.
    for (std::size_t at = 0, from = 0;; from = at) {
      at = svg.find(open, from);
      counties += svg.substr(from, (at == std::string::npos ? names : std::min(at, names)) - from);
      if (at == std::string::npos || at > names) break;
      const std::size_t id = svg.find("\" id=\"", at);
      const unsigned rgb = colour(owners.size());
      counties += "<path style=\"fill:" + hex(rgb) + "\"";
      at = id + 1;
      const std::size_t title = svg.find("<title>", at) + 7;
      // The colour was made from the number of owners before this one is added, so an entry's
      // place in the list and its colour belong together.
      owners.emplace_back(svg.substr(title, svg.find("</title>", title) - title), rgb);
    }
    // The copy stopped before the names, so the document has to be closed again.
    std::string mask = counties + "</svg>\n";
    const std::size_t style = mask.find("path{stroke:#fff;");
    ASSERT_NE(style, std::string::npos);
    // The rule found is 17 characters long. White outlines would cover the seams between counties
    // and hide a letter that crosses one.
    mask.replace(style, 17, "path{stroke:none;");
    WriteBytes(Path("mask.svg"), mask);

    // Each name its own colour, drawn alone over the page.
    std::string labels = svg.substr(0, svg.find("<text"));
    std::vector<std::pair<unsigned, std::vector<unsigned>>> named;  // name colour, owners' colours
    std::vector<std::string> texts;
    std::size_t count = 0;
    // When no further text is found the place is npos, which is beyond namesEnd, so the loop ends
    // there too.
    for (std::size_t at = svg.find("<text", names); at < namesEnd; at = svg.find("<text", at + 1)) {
      const std::size_t close = svg.find("</text>", at);
      std::string element = svg.substr(at, close + 7 - at);
      const std::size_t start = element.find('>') + 1;
      const std::string text = element.substr(start, element.size() - 7 - start);
      // Bold marks the name of a district, the others being names of single shapes.
      const bool group = element.find("font-weight=\"bold\"") != std::string::npos;
      // These colours are looked up only in the picture of the names, so it does no harm if one
      // equals a county's colour in the mask.
      const unsigned rgb = colour(1000 + count++);
      element.insert(5, " style=\"fill:" + hex(rgb) + "\"");
      labels += element + "\n";
      std::vector<unsigned> mine;
      // A name too large for its place stands beside the map, on the page alone.
      if (element.find("class=\"l") == std::string::npos) mine.push_back(0xffffff);
      for (const auto& [title, shape] : owners) {
        // A district's name belongs to any of its boroughs.
        const std::string word = text.substr(0, text.find(' '));
        // The comma keeps Richmond from matching the tooltip of Richmond City. For a district the
        // first word is sought after the bracket: Second is found in Nome, AK (Second Judicial
        // District).
        if (group ? title.find("(" + word + " ") != std::string::npos : title.starts_with(text + ", ")) {
          mine.push_back(shape);
        }
      }
      // A name that belongs to no shape would leave nothing to check its pixels against.
      ASSERT_FALSE(mine.empty()) << text;
      named.emplace_back(rgb, mine);
      texts.push_back(text);
    }
    EXPECT_GT(count, 3u);
    // Every place that is no target is named, inside it or beside the map.
    for (const auto& [title, shape] : owners) {
      if (title.find(": no target") == std::string::npos) continue;
      const std::string name = title.substr(0, title.find(", "));
      EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end()) << name;
    }
    WriteBytes(Path("labels.svg"), labels + "</svg>\n");
    // Both pictures are drawn at the same scale, so one pair of coordinates serves for both.
    ASSERT_EQ(Run("rsvg-convert -z 2 mask.svg -o mask.png").status, 0);
    ASSERT_EQ(Run("rsvg-convert -z 2 labels.svg -o labels.png").status, 0);
    const Image under = ReadPng(Path("mask.png"));
    const Image over = ReadPng(Path("labels.png"));
    ASSERT_EQ(under.width, over.width);
    std::size_t letters = 0, astray = 0;
    std::set<std::string> strays;
    // Leaves out the outermost pixels, since the check below looks one pixel to each side.
    for (unsigned y = 1; y + 1 < over.height; ++y) {
      for (unsigned x = 1; x + 1 < over.width; ++x) {
        const unsigned ink = over.Pixel(x, y);
        const auto name = std::find_if(named.begin(), named.end(),
                                       [&](const auto& n) { return n.first == ink; });
        // The colour has to match exactly. The softened edge of a letter, blended with the page,
        // is passed over and its solid middle is judged.
        if (name == named.end()) continue;
        // Only where the county beneath is one colour all round, away from every edge.
        const unsigned beneath = under.Pixel(x, y);
        bool even = true;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) even = even && under.Pixel(x + dx, y + dy) == beneath;
        }
        // Near a border the mask's pixels are blends that belong to no county, so they could not
        // be judged fairly.
        if (!even) continue;
        ++letters;
        if (std::find(name->second.begin(), name->second.end(), beneath) == name->second.end()) {
          ++astray;
          strays.insert(texts[static_cast<std::size_t>(name - named.begin())]);
        }
      }
    }
    // Without this a map whose letters were never found would pass with no stray among them.
    EXPECT_GT(letters, 100u);
    EXPECT_EQ(astray, 0u) << "letter pixels off their county, of " << ::testing::PrintToString(strays);
  }
}

// The HTML page: its title as a heading of its own, the picture without one, and a state's
// page about that state alone: its needed counties and its unmatched texts.
TEST_F(MapProgram, TheHtmlPageIsTitledInTextAndAStatesPageIsAboutThatState) {
  WriteLog({"HINDS-MS", "JAKSON-MS", "JAKSON-MS", "MOBIEL-AL", "JUNEAU-AK", "NORFOLK-VA"});
  // The two JAKSON-MS records share a row, so the whole country shows two rows, Alabama's before
  // Mississippi's. Norfolk is no target: Virginia still needs all 95, and its first table is the
  // one of such places. Alaska has neither kind, so no table and an empty first cell.
  const struct {
    const char* args;
    const char* title;
    const char* needed;      // the needed list's heading; "" when the page has none
    const char* unmatched;   // the first cells of the unmatched rows shown, in order
    int unmatchedRows;
    const char* firstTable;  // the first table's first heading cell
  } pages[] = {
      {"", "USA Counties Award: 2 of 3,077 counties worked", "", "MOBIEL-AL", 2, "State"},
      {"--state MS", "Mississippi: 1 of 82 counties worked", "Needed: 81", "JAKSON-MS", 1, "As stored"},
      {"--state AL", "Alabama: 0 of 67 counties worked", "Needed: 67", "MOBIEL-AL", 1, "As stored"},
      {"--state AK", "Alaska: 1 of 4 districts worked", "Needed: 3", "", 0, ""},
      {"--state VA", "Virginia: 0 of 95 counties worked", "Needed: 95", "", 0, "As stored"},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.args);
    ASSERT_EQ(Run(Map(std::string("--format html ") + page.args + " -o p.html")).status, 0);
    ASSERT_EQ(Run("xmllint --noout p.html").status, 0);
    EXPECT_EQ(XPath("p.html", "string(//*[local-name()='h1'])"), page.title);
    // The first title in document order is the page's own; the tooltips of the shapes are titles
    // too and come later.
    EXPECT_EQ(XPath("p.html", "string(//*[local-name()='title'][1])"), page.title);
    // The picture holds no title, subtitle or legend of its own.
    EXPECT_EQ(XPath("p.html", "count(//*[local-name()='svg']//*[local-name()='text'][@class='t' or "
                              "@class='s' or @class='k'])"),
              "0");
    EXPECT_EQ(XPath("p.html", "count(//*[local-name()='meta'][@name='viewport'])"), "1");
    // An empty expectation here means the page has no element of that id.
    EXPECT_EQ(XPath("p.html", "string(//*[@id='needed'])"), page.needed);
    const std::string rows = "//*[@id='unmatched']/following-sibling::*[local-name()='table']//"
                             "*[local-name()='tbody']/*[local-name()='tr']";
    EXPECT_EQ(XPath("p.html", "count(" + rows + ")"), std::to_string(page.unmatchedRows));
    EXPECT_EQ(XPath("p.html", "string(" + rows + "[1]/*[1])"), page.unmatched);
    EXPECT_EQ(XPath("p.html", "string((//*[local-name()='table'])[1]//*[local-name()='th'][1])"),
              page.firstTable);
  }
  // Mississippi's needed list: every county but Hinds, in the list's order.
  ASSERT_EQ(Run(Map("--format html --state MS -o ms.html")).status, 0);
  const std::string needed = "//*[@id='needed']/following-sibling::*[local-name()='ul']/*";
  // The 82 counties less Hinds.
  EXPECT_EQ(XPath("ms.html", "count(" + needed + ")"), "81");
  EXPECT_EQ(XPath("ms.html", "string(" + needed + "[1])"), "Adams");
  EXPECT_EQ(XPath("ms.html", "count(" + needed + "[.='Hinds'])"), "0");
  // Alaska's map names its four districts.
  ASSERT_EQ(Run(Map("--state AK -o ak.svg")).status, 0);
  EXPECT_EQ(XPath("ak.svg", "count(//*[@id='names']/*[@font-weight='bold'])"), "4");
  // Each district is asked for by its first word, so four names with one of them doubled would not
  // pass.
  for (const char* district : {"First", "Second", "Third", "Fourth"}) {
    EXPECT_EQ(XPath("ak.svg", std::string("count(//*[@id='names']/*[@font-weight='bold'][starts-with(.,'") +
                                  district + "')])"),
              "1")
        << district;
  }
}

// Read by a real browser at a phone's width and a desktop's: nothing wider than the window, the
// title larger than the section headings, the map as wide as the page.
TEST_F(MapProgram, ThePageFitsAPhoneAndADesktop) {
  const char* chromium = nullptr;
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (fs::exists(path)) chromium = path;
  }
  // Where neither path exists the test is skipped, not failed, as the browser may not be
  // installed.
  if (chromium == nullptr) GTEST_SKIP() << "no chromium to read the page with";
  WriteLog({"HINDS-MS", "JAKSON-MS", "JEFFERSON DAVS-LA"});
  for (const char* args : {"", "--state MS"}) {
    ASSERT_EQ(Run(Map(std::string("--format html ") + args + " -o p.html")).status, 0);
    // The page is put inside a double-quoted attribute, so quotes must become entities. The
    // ampersand must as well, or the page's own entities would be decoded one step early: &lt; has
    // to travel as &amp;lt;.
    std::string escaped;
    for (char c : ReadAll(Path("p.html"))) {
      escaped += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    }
    // This is the width of the frame inside the probe page. The window is 1400 wide for both, so
    // the wider frame fits as well.
    for (int width : {390, 1280}) {
      SCOPED_TRACE(std::string(args) + " at " + std::to_string(width));
      // The page in a frame of the width; the frame's parent reads the laid-out page.
      const std::string probe =
          "<!DOCTYPE html><html><head><title>-</title></head><body style=\"margin:0\">"
          "<iframe id=\"f\" style=\"width:" + std::to_string(width) +
          "px;height:800px;border:0\" srcdoc=\"" + escaped +
          "\"></iframe><script>document.getElementById('f').onload=function(){"
          "var d=this.contentDocument,v=this.contentWindow,b=d.documentElement;"
          "var size=function(s){return parseFloat(v.getComputedStyle(d.querySelector(s)).fontSize)};"
          "document.title=[b.scrollWidth>b.clientWidth?1:0,size('h1')>size('h2')?1:0,"
          "size('h1')>=20?1:0,d.querySelector('.map svg').getBoundingClientRect().width/b.clientWidth"
          "].join(' ')}</script></body></html>";
      // The probe's script measures the framed page once it has loaded and puts four figures into
      // its own title. --dump-dom prints the document as it then stands, which brings the figures
      // out.
      WriteBytes(Path("probe.html"), probe);
      std::string line = Quoted(chromium);
      // Chromium does not start as root with its sandbox on.
      if (::geteuid() == 0) line += " --no-sandbox";
      line += " --headless --disable-gpu --no-first-run --disable-background-networking "
              "--disable-component-update --disable-sync --user-data-dir=" +
              Quoted(Path("profile").string()) + " --window-size=1400,900 --dump-dom " +
              Quoted("file://" + Path("probe.html").string());
      Ran ran = Run(line);
      ASSERT_EQ(ran.status, 0) << ran.err;
      const std::size_t at = ran.out.find("<title>") + 7;
      std::istringstream figures(ran.out.substr(at, ran.out.find("</title>", at) - at));
      // If the script never ran, the title is still a dash: reading the first figure fails, larger
      // and readable keep their -1, and the checks below fail.
      int wider = -1, larger = -1, readable = -1;
      double mapShare = 0;
      figures >> wider >> larger >> readable >> mapShare;
      EXPECT_EQ(wider, 0) << "the page scrolls sideways";
      EXPECT_EQ(larger, 1) << "the title is no larger than a section's heading";
      EXPECT_EQ(readable, 1);
      // The map's width as a share of the frame's, with five hundredths left for margins.
      EXPECT_GT(mapShare, 0.95) << "the map is narrower than the page";
    }
  }
}

}  // namespace
}  // namespace countylog
