// The report's segment numbers come from a fixed list of source files; a file that calls the
// stop but is missing from the list would report segment 0000, and a moved file would lose its number.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "stop/stop.h"

namespace countylog {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FilesCallingFatalError(const fs::path& root) {
  const std::regex call(R"((\.|->)\s*FatalError\s*\()");
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    if (std::regex_search(text.str(), call)) {
      found.push_back(entry.path().lexically_relative(root).generic_string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(SourceFileNumbers, EveryFileThatCallsTheStopIsNumbered) {
  const fs::path root = COUNTYLOG_SOURCE_DIR;
  const auto listed = NumberedSourceFiles();
  const auto callers = FilesCallingFatalError(root);
  ASSERT_FALSE(callers.empty()) << "no caller found under " << root;
  for (const auto& file : callers) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end())
        << file << " calls FatalError but has no number";
  }
}

TEST(SourceFileNumbers, EveryNumberedFileExistsOnceAndKeepsItsNumber) {
  const fs::path root = COUNTYLOG_SOURCE_DIR;
  const auto listed = NumberedSourceFiles();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_TRUE(fs::is_regular_file(root / listed[i])) << listed[i] << " is listed but gone";
    EXPECT_EQ(SourceFileNumber("/x/src/" + std::string(listed[i])), i + 1) << listed[i];
  }
}

}  // namespace
}  // namespace countylog
