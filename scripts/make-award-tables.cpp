// Writes the award's tables as a source of the program: the shipped county and adjacency lists
// read with the program's own readers, their rows put in the form the program reads, read back
// and compared before the source is kept.
//   countylog_make_tables COUNTIES.tsv ADJACENCY.tsv OUT.cpp
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands/award/adjacency.h"
#include "commands/award/award_tables.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/commands.h"
#include "commands/data_file.h"
#include "log/system_calls.h"

namespace countylog {
namespace {

constexpr DataFileKind kAdjacencyFile{"the county adjacency list", "is", 8 << 20};

int Make(const std::string& listPath, const std::string& adjacencyPath, const std::string& out) {
  PosixSystemCalls system;
  const CountyList list = CountyList::LoadFile(system, listPath);
  const DataFile adjacencyFile = ReadDataFile(system, {adjacencyPath}, kAdjacencyFile);
  const Adjacency adjacency = Adjacency::LoadFile(adjacencyPath, list);
  const TablesSources sources{list.TextIdentity(), IdentityOf(adjacencyFile.bytes)};
  const std::vector<std::uint32_t> words = AwardTablesWords(EncodeAwardTables(sources, adjacency));
  const std::optional<Adjacency> read = AdjacencyOfTables(words, sources, list);
  if (!read || read->Encoded() != adjacency.Encoded()) {
    throw CommandFailure(out + ": the adjacency read back is not the list's");
  }
  std::string bytes =
      "// Made by countylog_make_tables from " + listPath + " and " + adjacencyPath + ".\n"
      "#include <cstddef>\n#include <cstdint>\n\n"
      "extern \"C\" {\nextern const std::uint32_t countylog_award_tables[];\n"
      "extern const std::size_t countylog_award_tables_words;\n"
      "const std::uint32_t countylog_award_tables[] = {";
  char word[16];
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::snprintf(word, sizeof word, "%s0x%x,", i % 12 == 0 ? "\n" : "", words[i]);
    bytes += word;
  }
  bytes += "\n};\nconst std::size_t countylog_award_tables_words = " + std::to_string(words.size()) + ";\n}\n";
  // Whole or not at all: a build stopped half way leaves no file that looks made.
  const std::string temporary = out + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || !WriteAllTo(fd, bytes) || ::close(fd) != 0 ||
      ::rename(temporary.c_str(), out.c_str()) != 0) {
    std::perror(out.c_str());
    ::unlink(temporary.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace countylog

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COUNTIES.tsv ADJACENCY.tsv OUT.cpp\n", argv[0]);
    return 2;
  }
  try {
    return countylog::Make(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
}
