// `make deb` and the package it leaves: unpacked into a scratch root, the program there finds
// its data through the install layout, and Debian's own tools accept the package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

namespace fs = std::filesystem;

// A shell command's status, its output and errors in files of `dir`.
int Shell(const TempDirectory& dir, const std::string& command) {
  const std::string full = "(" + command + ") > " + (dir / "out").string() + " 2> " + (dir / "err").string();
  const int status = std::system(full.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Version(const TempDirectory& dir) {
  const std::string line = RunCommand(dir.Path(), {"--version"}).out;  // "countylog 1.0.0\n"
  return line.substr(10, line.size() - 11);
}

TEST(Package, BuildsAPackageWhoseProgramFindsItsDataAndThatDebiansToolsAccept) {
  const fs::path source = fs::path(COUNTYLOG_SOURCE_DIR).parent_path();
  TempDirectory work;
  // Run from a test under make, the package's make starts afresh.
  ASSERT_EQ(Shell(work, "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C " + source.string() + " deb JOBS=4"), 0)
      << ReadBytes(work / "out") << ReadBytes(work / "err");
  const fs::path deb = source / ("countylog_" + Version(work) + "_amd64.deb");
  ASSERT_TRUE(fs::exists(deb)) << deb;

  // The files, as dpkg-deb lists them.
  ASSERT_EQ(Shell(work, "dpkg-deb -c " + deb.string() + " | awk '$1 !~ /^d/ {print $6}'"), 0);
  std::set<std::string> files;
  std::istringstream listed(ReadBytes(work / "out"));
  for (std::string line; std::getline(listed, line);) files.insert(line);
  EXPECT_EQ(files, (std::set<std::string>{
                       "./usr/bin/countylog",
                       "./usr/share/bash-completion/completions/countylog",
                       "./usr/share/countylog/counties-albers-10m.shapes",
                       "./usr/share/countylog/usa-ca-adjacency.tsv", "./usr/share/countylog/usa-ca-counties.tsv",
                       "./usr/share/doc/countylog/changelog.gz",
                       "./usr/share/doc/countylog/copyright",
                       "./usr/share/man/man1/countylog.1.gz",
                       "./usr/share/zsh/vendor-completions/_countylog",
                   }));

  TempDirectory root;
  ASSERT_EQ(Shell(work, "dpkg-deb -x " + deb.string() + " " + root.Path().string()), 0) << ReadBytes(work / "err");
  const fs::path program = root / "usr/bin/countylog";

  // progress and map on a small log, their data found beside the unpacked program.
  TempDirectory logDir;
  WriteBytes(logDir / "COU.DAT", Record("JACKSON-MS", "K5A", "PASCAGOULA", 40, "SSB") +
                                     Record("ADAMS-MS", "K5B", "NATCHEZ", 20, "CW"));
  const std::string inLog = "cd " + logDir.Path().string() + " && " + program.string();
  ASSERT_EQ(Shell(work, inLog + " progress --state MS"), 0) << ReadBytes(work / "err");
  EXPECT_EQ(ReadBytes(work / "out").substr(0, 43), "USA Counties Award: 2 of 3,077 counties wor") << ReadBytes(work / "out");
  ASSERT_EQ(Shell(work, inLog + " map -o worked.svg"), 0) << ReadBytes(work / "err");
  EXPECT_NE(ReadBytes(logDir / "worked.svg").find("<svg"), std::string::npos);

  // The completions it installed are the ones it prints.
  EXPECT_EQ(ReadBytes(root / "usr/share/bash-completion/completions/countylog"),
            RunCommand(work.Path(), {"completion", "bash"}).out);
  EXPECT_EQ(ReadBytes(root / "usr/share/zsh/vendor-completions/_countylog"),
            RunCommand(work.Path(), {"completion", "zsh"}).out);

  // The page renders without a warning.
  EXPECT_EQ(Shell(work, "MANWIDTH=80 man --warnings -E UTF-8 -l " + (root / "usr/share/man/man1/countylog.1.gz").string()),
            0);
  EXPECT_EQ(ReadBytes(work / "err"), "");
  EXPECT_NE(ReadBytes(work / "out").find("countylog"), std::string::npos);

  // Every licence: the project's, the county list's, the shapes' and their public-domain note.
  const std::string copyright = ReadBytes(root / "usr/share/doc/countylog/copyright");
  EXPECT_TRUE(copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  for (const char* field : {"License: Expat\n", "License: ARRL\n", "License: ISC\n", "License: public-domain\n",
                            "Files: data/usa-ca-counties.tsv\n", "Files: data/us-atlas/*\n"}) {
    EXPECT_NE(copyright.find(field), std::string::npos) << field;
  }
  // Each licence whole, every line of it in a field's body.
  for (const char* file : {"LICENSE", "data/us-atlas/LICENSE", "data/usa-ca-counties.LICENSE"}) {
    std::istringstream text(ReadBytes(source / file));
    bool inField = std::string(file) != "data/usa-ca-counties.LICENSE";  // kept as a field already
    for (std::string line; std::getline(text, line);) {
      if (line.starts_with("License: ")) inField = true;
      if (!inField || line.empty() || line.starts_with("License: ")) continue;
      const std::string indented = line.starts_with(" ") ? line : " " + line;
      EXPECT_NE(copyright.find("\n" + indented + "\n"), std::string::npos) << file << ": " << line;
    }
  }

  // Depends is what dpkg-shlibdeps finds for the unpacked program.
  ASSERT_EQ(Shell(work, "dpkg-deb -f " + deb.string() + " Depends"), 0);
  const std::string depends = ReadBytes(work / "out");
  fs::create_directories(work / "shlibs/debian");
  WriteBytes(work / "shlibs/debian/control", "Source: countylog\n\nPackage: countylog\nArchitecture: any\n");
  ASSERT_EQ(Shell(work, "cd " + (work / "shlibs").string() + " && dpkg-shlibdeps -O -e " + program.string()), 0)
      << ReadBytes(work / "err");
  EXPECT_EQ("shlibs:Depends=" + depends, ReadBytes(work / "out"));
  EXPECT_NE(depends.find("libc6 (>="), std::string::npos) << depends;
  EXPECT_NE(depends.find("libtinfo6"), std::string::npos) << depends;

  // lintian: no error.
  EXPECT_EQ(Shell(work, "lintian --fail-on error " + deb.string()), 0) << ReadBytes(work / "out");
  EXPECT_EQ(ReadBytes(work / "out").find("E: "), std::string::npos) << ReadBytes(work / "out");

  // A data file missing: the file named, and every place looked in, none of them this tree.
  fs::remove(root / "usr/share/countylog/usa-ca-counties.tsv");
  EXPECT_EQ(Shell(work, inLog + " progress"), 1);
  const std::string said = ReadBytes(work / "err");
  EXPECT_NE(said.find("the county list is missing (looked for " + (root / "usr/share/countylog/usa-ca-counties.tsv").string() +
                      ", /usr/share/countylog/usa-ca-counties.tsv)"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find(source.string()), std::string::npos) << said;
}

}  // namespace
}  // namespace countylog::testing
