// The shipped data files checked when they are read: the county list must be the award's, the
// shapes must cover it; a file that is not is named as damaged, one that cannot be read with the
// system's reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "command_run.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/data_file.h"
#include "commands/map/atlas.h"
#include "commands/map/shapes_file.h"
#include "commands/map/topojson.h"
#include "fault_system_calls.h"
#include "log_bytes.h"

namespace countylog {
namespace {

namespace fs = std::filesystem;
using testing::FaultSystemCalls;
using testing::ReadBytes;
using testing::TempDirectory;
using testing::WriteBytes;

const std::string& ShippedList() {
  static const std::string text = ReadBytes(CountyListPaths().back());
  return text;
}

// The shipped list with one line (found by its start) replaced; "" drops it.
std::string WithLine(const std::string& start, const std::string& line) {
  std::string text = ShippedList();
  const std::size_t at = text.find("\n" + start);
  EXPECT_NE(at, std::string::npos) << start;
  const std::size_t end = text.find('\n', at + 1);
  text.replace(at + 1, end - at, line.empty() ? "" : line + "\n");
  return text;
}

// What loading a list of these bytes says: empty when it is taken.
std::string LoadSays(const std::string& bytes) {
  TempDirectory dir;
  WriteBytes(dir / "list.tsv", bytes);
  PosixSystemCalls system;
  try {
    CountyList::LoadFile(system, (dir / "list.tsv").string());
    return {};
  } catch (const CommandFailure& failure) {
    std::string says = failure.what();
    const std::string head = "the county list " + (dir / "list.tsv").string() + " is damaged: ";
    EXPECT_TRUE(says.starts_with(head)) << says;
    return says.starts_with(head) ? says.substr(head.size()) : says;
  }
}

TEST(CountyListFile, TheShippedListIsTakenAndAnyOtherIsDamaged) {
  EXPECT_EQ(LoadSays(ShippedList()), "");
  const std::size_t firstCounty = ShippedList().find("\nAK\t") + 1;
  const struct {
    std::string bytes;
    std::string says;
  } cases[] = {
      {"", "0 counties, not the award's 3,077"},
      {"# a comment and nothing else\n", "0 counties, not the award's 3,077"},
      {ShippedList().substr(0, firstCounty), "0 counties, not the award's 3,077"},
      {"MS\tJackson\tcounty\t\n", "1 county, not the award's 3,077"},
      // Cut before a line, and in the middle of one.
      {ShippedList().substr(0, firstCounty + ShippedList().substr(firstCounty).find("\nGA\tEarly")),
       "409 counties, not the award's 3,077"},
      {ShippedList().substr(0, ShippedList().find("\nGA\tEarly") + 6), "line "},
      {WithLine("MS\tJackson\t", ""), "3,076 counties, not the award's 3,077"},
      {ShippedList() + "MS\tNew County\tcounty\t\n", "3,078 counties, not the award's 3,077"},
      // The right total, one county moved to another state or to no state.
      {WithLine("MS\tJackson\t", "AL\tJackson Two\tcounty\t"), "AL has 68 counties, not the award's 67"},
      {WithLine("MS\tJackson\t", "ZZ\tJackson\tcounty\t"), "ZZ is no state of the award"},
      {WithLine("MS\tJackson\t", "MS\tJackson"), "not state, name, kind and aliases"},
      {WithLine("MS\tJackson\t", "MS\tJackson\tconty\t"), "kind 'conty' is none of county"},
      {WithLine("MS\tJackson\t", "MS\tHinds\tcounty\t"), "MS Hinds: named twice in the state"},
      // A county turned into a place that is no target.
      {WithLine("MS\tJackson\t", "MS\tJackson\tindependent-city\t"), "3,076 counties, not the"},
  };
  for (const auto& c : cases) {
    const std::string says = LoadSays(c.bytes);
    EXPECT_NE(says.find(c.says), std::string::npos) << "expected: " << c.says << "\ngot: " << says;
    EXPECT_FALSE(says.empty()) << c.says;
  }
}

TEST(DataFile, TheFirstPlaceThatExistsIsReadAndOneThatCannotBeReadIsNamed) {
  TempDirectory dir;
  WriteBytes(dir / "list.tsv", ShippedList());
  fs::create_directory(dir / "folder");
  const std::string absent = (dir / "absent.tsv").string();
  const std::string notDir = (dir / "list.tsv/below").string();
  const std::string good = (dir / "list.tsv").string();

  PosixSystemCalls posix;
  const DataFileKind kind{"the county list", "is", 4 << 20};
  DataFile file = ReadDataFile(posix, {absent, notDir, good}, kind);
  EXPECT_EQ(file.path, good);
  EXPECT_EQ(file.bytes, ShippedList());

  const auto says = [&](SystemCalls& system, const std::vector<std::string>& paths) {
    try {
      ReadDataFile(system, paths, kind);
      return std::string("read");
    } catch (const CommandFailure& failure) {
      return std::string(failure.what());
    }
  };
  EXPECT_EQ(says(posix, {absent}), "the county list is missing (looked for " + absent + ")");
  EXPECT_EQ(says(posix, {(dir / "folder").string(), good}), (dir / "folder").string() + ": Is a directory");
  // A file the user may not read is reported, never passed over for the next place.
  FaultSystemCalls denied;
  denied.AddRule([&](const testing::Call& call) -> std::optional<testing::Fault> {
    if (call.kind == testing::CallKind::Open && call.path == good) return testing::Fault::Errno(EACCES);
    return std::nullopt;
  });
  EXPECT_EQ(says(denied, {absent, good, good}), good + ": Permission denied");
  FaultSystemCalls failingRead;
  failingRead.FailEvery(testing::CallKind::Pread, EIO);
  EXPECT_EQ(says(failingRead, {good}), good + ": Input/output error");

  // Past what the file can hold: named damaged without reading it in.
  const std::string huge = (dir / "huge.tsv").string();
  WriteBytes(huge, "");
  fs::resize_file(huge, (4 << 20) + 1);
  EXPECT_EQ(says(posix, {huge}),
            "the county list " + huge + " is damaged: 4,194,305 bytes, more than 4,194,304 that it can hold");
  // A FIFO is no data file, and is not waited on.
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(says(posix, {fifo}), "the county list " + fifo + " is damaged: not a regular file");
}

// Two county shapes and a state, as a shapes file tied to the list.
std::string TwoShapes(const CountyList& list) {
  const std::string json =
      R"({"type":"Topology","transform":{"scale":[1,1],"translate":[0,0]},"objects":{"counties":)"
      R"({"type":"GeometryCollection","geometries":[)"
      R"({"type":"Polygon","id":"28059","properties":{"name":"Jackson"},"arcs":[[0]]},)"
      R"({"type":"Polygon","id":"01001","properties":{"name":"Autauga"},"arcs":[[0]]}]},)"
      R"("states":{"type":"GeometryCollection","geometries":[{"type":"Polygon","id":"28","arcs":[[0]]}]}},)"
      R"("arcs":[[[0,0],[1,0],[0,1],[-1,-1]]]})";
  return EncodeShapes(TieAtlas(DecodeTopology(json), list), list);
}

TEST(AtlasFile, ShapesThatLeaveACountyOfTheListUncoveredAreDamaged) {
  const CountyList list = CountyList::LoadDefault();
  PosixSystemCalls system;
  TempDirectory dir;
  const std::string path = (dir / "shapes").string();
  const auto says = [&](const std::string& bytes) {
    WriteBytes(path, bytes);
    try {
      LoadAtlasFile(list, system, path);
      return std::string("taken");
    } catch (const CommandFailure& failure) {
      return std::string(failure.what());
    }
  };
  const std::string head = "the county shapes " + path + " are damaged: ";
  EXPECT_EQ(says(TwoShapes(list)),
            head + "no shape for 3,075 counties of the award, First Judicial District, AK the first");
  EXPECT_EQ(says(""), head + "not a shapes file");
  EXPECT_EQ(says(ReadBytes(COUNTYLOG_TOPOJSON_ATLAS)), head + "not a shapes file");
  EXPECT_EQ(says(ReadBytes(AtlasPaths().back())), "taken");

  // The shipped shapes with Jackson's tied to nothing.
  Atlas atlas = TieAtlas(DecodeTopology(ReadBytes(COUNTYLOG_TOPOJSON_ATLAS)), list);
  for (AtlasCounty& county : atlas.counties) {
    if (county.fips == "28059") county.kind = MatchKind::Unmatched;
  }
  EXPECT_EQ(says(EncodeShapes(atlas, list)), head + "no shape for Jackson, MS");
}

}  // namespace
}  // namespace countylog

namespace countylog {
namespace {

// The built program copied into an install tree of its own, where it finds its data files
// beside it, run on a log of one record.
class DataFilesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_directories(Data());
    fs::copy_file(COUNTYLOG_BINARY, root_ / "bin/countylog");
    fs::copy_file(CountyListPaths().back(), ListPath());
    fs::copy_file(AtlasPaths().back(), ShapesPath());
    fs::create_directories(root_ / "work");
    WriteBytes(root_ / "work/COU.DAT", testing::Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB"));
    // Open to an unprivileged user, who runs the cases of files it may not read.
    for (const auto& entry : fs::recursive_directory_iterator(root_.Path())) {
      fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    }
    fs::permissions(root_.Path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(root_ / "work", fs::perms::all, fs::perm_options::add);
  }
  fs::path Data() const { return root_ / "share/countylog"; }
  std::string ListPath() const { return (Data() / "usa-ca-counties.tsv").string(); }
  std::string ShapesPath() const { return (Data() / fs::path(AtlasPaths().back()).filename()).string(); }

  struct Ran {
    int status = -1;
    std::string out, err;
  };
  Ran Run(const std::string& args, const std::string& user = "") {
    const std::string out = (root_ / "out").string(), err = (root_ / "err").string();
    const std::string line = "cd " + (root_ / "work").string() + " && " + user + " " +
                             (root_ / "bin/countylog").string() + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out), ReadBytes(err)};
  }

  TempDirectory root_;
};

TEST_F(DataFilesProgram, ADamagedOrUnreadableDataFileEndsTheCommandNamingIt) {
  ASSERT_EQ(Run("progress").status, 0);
  ASSERT_EQ(Run("map -o -").status, 0);
  const std::string list = ReadBytes(ListPath());
  const std::string shapes = ReadBytes(ShapesPath());
  const std::string twoShapes = TwoShapes(CountyList::LoadDefault());
  const struct {
    const char* command;
    std::string listBytes, shapesBytes;
    std::string says;
  } cases[] = {
      {"progress", "", shapes, "countylog progress: the county list " + ListPath() +
                                   " is damaged: 0 counties, not the award's 3,077\n"},
      {"progress --state MS", "MS\tJackson\tcounty\t\n", shapes,
       "countylog progress: the county list " + ListPath() + " is damaged: 1 county, not the award's 3,077\n"},
      {"list", "", shapes, ""},  // list needs no county list
      {"map", list.substr(0, list.size() / 3), shapes, "countylog map: the county list " + ListPath() + " is damaged: "},
      {"map --format html", list, twoShapes,
       "countylog map: the county shapes " + ShapesPath() +
           " are damaged: no shape for 3,075 counties of the award, First Judicial District, AK the first\n"},
      {"map", list, "", "countylog map: the county shapes " + ShapesPath() + " are damaged: "},
  };
  for (const auto& c : cases) {
    WriteBytes(ListPath(), c.listBytes);
    WriteBytes(ShapesPath(), c.shapesBytes);
    const Ran ran = Run(c.command);
    EXPECT_EQ(ran.status, c.says.empty() ? 0 : 1) << c.command << ": " << ran.err;
    EXPECT_TRUE(ran.err.starts_with(c.says)) << c.command << ": " << ran.err;
    if (!c.says.empty()) {
      EXPECT_EQ(ran.out, "") << c.command;
    }
    EXPECT_FALSE(fs::exists(root_ / "work/counties.svg") || fs::exists(root_ / "work/counties.html"))
        << c.command;
  }

  // Files the user may not read: the reason and the file, not "missing".
  if (::geteuid() != 0) GTEST_SKIP() << "the unreadable cases drop root's privileges";
  WriteBytes(ListPath(), list);
  WriteBytes(ShapesPath(), shapes);
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  ASSERT_EQ(Run("progress", nobody).status, 0) << Run("progress", nobody).err;
  fs::permissions(ShapesPath(), fs::perms::none);
  EXPECT_EQ(Run("map -o -", nobody).err, "countylog map: " + ShapesPath() + ": Permission denied\n");
  fs::permissions(ListPath(), fs::perms::none);
  Ran denied = Run("progress", nobody);
  EXPECT_EQ(denied.status, 1);
  EXPECT_EQ(denied.err, "countylog progress: " + ListPath() + ": Permission denied\n");
  EXPECT_EQ(Run("map -o -", nobody).err, "countylog map: " + ListPath() + ": Permission denied\n");
}

}  // namespace
}  // namespace countylog

namespace countylog {
namespace {

// The adjacency list is read by progress and map only for the log that needs it (a county line
// to read, a place that is no target to claim from), and always by an ADIF export, a check or a
// book; a damaged or unreadable one then ends the command naming it, before any output.
TEST_F(DataFilesProgram, ADamagedAdjacencyListEndsEveryCommandThatNeedsIt) {
  const std::string path = (Data() / "usa-ca-adjacency.tsv").string();
  const std::string shipped = (fs::path(CountyListPaths().back()).parent_path() / "usa-ca-adjacency.tsv").string();
  const std::string plain = testing::Record("JACKSON-MS", "W5XYZ", "", 40, "SSB");
  const std::string line = plain + testing::Record("JACKSON/HARRISON-MS", "W5XYZ", "", 40, "SSB");
  const std::string city = plain + testing::Record("SALEM CITY-VA", "W5XYZ", "", 40, "SSB");
  const struct {
    const char* command;
    std::string log;
    bool needs;
  } cases[] = {
      {"progress", plain, false},        {"progress", line, true},
      {"progress", city, true},          {"progress --no-claims", city, false},
      {"map -o -", plain, false},        {"map -o -", line, true},
      {"map -o -", city, true},          {"export", plain, true},
      {"export", line, true},            {"export --format csv", line, false},
      {"check JACKSON-MS", plain, true}, {"book -o -", plain, true},
      {"list", line, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.log == plain ? "" : c.log == line ? ", a county line" : ", a city"));
    WriteBytes(root_ / "work/COU.DAT", c.log);
    WriteBytes(path, ReadBytes(shipped));
    const Ran good = Run(c.command);
    EXPECT_EQ(good.status, 0) << good.err;
    WriteBytes(path, "# two lines\nMS\n");
    const Ran ran = Run(c.command);
    if (!c.needs) {
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(ran.out, good.out);
      continue;
    }
    const std::string name = std::string(c.command).substr(0, std::string(c.command).find(' '));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "countylog " + name + ": " + path + ": line 2: no name\n");
    EXPECT_EQ(ran.out, "");
  }

  // One the user may not read: the reason and the file.
  if (::geteuid() != 0) GTEST_SKIP() << "the unreadable case drops root's privileges";
  WriteBytes(root_ / "work/COU.DAT", line);
  WriteBytes(path, ReadBytes(shipped));
  fs::permissions(path, fs::perms::none);
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  for (const std::string command : {"progress", "map -o -"}) {
    const Ran denied = Run(command, nobody);
    const std::string name = command.substr(0, command.find(' '));
    EXPECT_EQ(denied.status, 1) << command;
    EXPECT_EQ(denied.err, "countylog " + name + ": " + path + ": Permission denied\n");
  }
}

}  // namespace
}  // namespace countylog

namespace countylog {
namespace {

// The build's tables hold the shipped adjacency: an edited adjacency list is read as it now is,
// and the shipped one again as it was.
TEST_F(DataFilesProgram, AnEditedAdjacencyListIsReadAsItIs) {
  const std::string path = (Data() / "usa-ca-adjacency.tsv").string();
  const std::string shipped = ReadBytes(fs::path(CountyListPaths().back()).parent_path() / "usa-ca-adjacency.tsv");
  WriteBytes(root_ / "work/COU.DAT", testing::Record("JACKSON/ADAMS-MS", "W5XYZ", "", 40, "SSB"));
  const std::string apart = "Unmatched, not credited (1 text, 1 record):\n  JACKSON/ADAMS-MS              1  do not adjoin\n";
  WriteBytes(path, shipped);
  const Ran before = Run("progress");
  EXPECT_EQ(before.status, 0) << before.err;
  EXPECT_TRUE(before.out.starts_with("USA Counties Award: 0 of 3,077")) << before.out;
  EXPECT_NE(before.out.find(apart), std::string::npos) << before.out;
  // Adams and Jackson made neighbours, each on its own line.
  std::string edited = shipped;
  for (const auto& [line, neighbour] : {std::pair{"\nMS\tAdams\t", "MS:Jackson|"}, std::pair{"\nMS\tJackson\t", "MS:Adams|"}}) {
    const std::size_t at = edited.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    edited.insert(at + std::strlen(line), neighbour);
  }
  WriteBytes(path, edited);
  const Ran after = Run("progress");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_TRUE(after.out.starts_with("USA Counties Award: 2 of 3,077")) << after.out;
  EXPECT_EQ(after.out.find(apart), std::string::npos) << after.out;
  EXPECT_EQ(Run("check JACKSON/ADAMS-MS").status, 0);
  WriteBytes(path, shipped);
  EXPECT_EQ(Run("progress").out, before.out);
}

}  // namespace
}  // namespace countylog

namespace countylog {
namespace {

// The build's tables hold the shipped list: an edited list is read as it now is.
TEST_F(DataFilesProgram, AnEditedCountyListIsReadAsItIs) {
  const std::string shipped = ReadBytes(ListPath());
  WriteBytes(root_ / "work/COU.DAT", testing::Record("PASCAGOULA-MS", "W5XYZ", "", 40, "SSB"));
  const Ran before = Run("progress");
  EXPECT_EQ(before.status, 0) << before.err;
  EXPECT_TRUE(before.out.starts_with("USA Counties Award: 0 of 3,077")) << before.out;
  // Pascagoula made a name of Jackson.
  std::string edited = shipped;
  const std::size_t at = edited.find("\nMS\tJackson\tcounty\t\n");
  ASSERT_NE(at, std::string::npos);
  edited.insert(at + std::strlen("\nMS\tJackson\tcounty\t"), "Pascagoula");
  WriteBytes(ListPath(), edited);
  const Ran after = Run("progress");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_TRUE(after.out.starts_with("USA Counties Award: 1 of 3,077")) << after.out;
  WriteBytes(ListPath(), shipped);
  EXPECT_EQ(Run("progress").out, before.out);
}

}  // namespace
}  // namespace countylog
