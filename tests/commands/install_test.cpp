// `cmake --install` of this build: the program, its man page and the county list it reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "command_run.h"

namespace countylog::testing {
namespace {

TEST(Install, PutsTheProgramPageAndListWhereTheProgramFindsThem) {
  TempDirectory root;
  // DESTDIR stages the files under another root, as a package build does.
  const std::string command = "DESTDIR=" + root.Path().string() + " cmake --install " +
                              COUNTYLOG_BUILD_DIR + " --prefix /opt/countylog >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::filesystem::path prefix = root / "opt/countylog";
  EXPECT_TRUE(std::filesystem::exists(prefix / "bin/countylog"));
  EXPECT_TRUE(std::filesystem::exists(prefix / "share/man/man1/countylog.1"));
  EXPECT_TRUE(std::filesystem::exists(prefix / "share/countylog/usa-ca-counties.LICENSE"));
  ASSERT_TRUE(std::filesystem::exists(prefix / "share/countylog/usa-ca-counties.tsv"));
  EXPECT_TRUE(std::filesystem::exists(prefix / "share/countylog/counties-albers-10m.LICENSE"));
  // The shapes as the build made them from the shipped TopoJSON, which stays behind.
  ASSERT_TRUE(std::filesystem::exists(prefix / "share/countylog/counties-albers-10m.shapes"));
  EXPECT_FALSE(std::filesystem::exists(prefix / "share/countylog/counties-albers-10m.json"));

  // The installed program reads the installed list: it reads it well, and a list of one
  // county, damaged, is named by its installed path.
  TempDirectory work;
  WriteBytes(work / "COU.DAT", std::string(58, ' '));
  const std::string run = "cd " + work.Path().string() + " && " + (prefix / "bin/countylog").string() +
                          " progress > out 2>&1";
  EXPECT_EQ(std::system(run.c_str()), 0);
  EXPECT_EQ(ReadBytes(work / "out").substr(0, 48), "USA Counties Award: 0 of 3,077 counties worked\nN");
  // So are the shapes: a map drawn, then shapes cut short named by their installed path.
  const std::string map = "cd " + work.Path().string() + " && " + (prefix / "bin/countylog").string() +
                          " map -o - > out 2>&1";
  EXPECT_EQ(std::system(map.c_str()), 0);
  EXPECT_TRUE(ReadBytes(work / "out").starts_with("<?xml"));
  const std::filesystem::path shapes = prefix / "share/countylog/counties-albers-10m.shapes";
  WriteBytes(shapes, ReadBytes(shapes).substr(0, 1000));
  EXPECT_NE(std::system(map.c_str()), 0);
  EXPECT_EQ(ReadBytes(work / "out"), "countylog map: the county shapes " + shapes.string() +
                                         " are damaged: section ARCS runs past the end\n");
  WriteBytes(prefix / "share/countylog/usa-ca-counties.tsv", "MS\tJackson\tcounty\t\n");
  EXPECT_NE(std::system(run.c_str()), 0);
  EXPECT_EQ(ReadBytes(work / "out"), "countylog progress: the county list " + prefix.string() +
                                         "/share/countylog/usa-ca-counties.tsv is damaged: 1 county, "
                                         "not the award's 3,077\n");
}

}  // namespace
}  // namespace countylog::testing
