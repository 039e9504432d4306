// The award's tables the build makes: taken only for the bytes of the lists they were made from,
// never when damaged, and what parsing the lists gives.
#include "commands/award/award_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "command_run.h"
#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/data_file.h"
#include "fault_system_calls.h"

namespace countylog {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDirectory;
using testing::WriteBytes;

constexpr char kList[] =
    "# a few places\n"
    "MS\tJackson\tcounty\t\n"
    "MS\tHarrison\tcounty\t\n"
    "MS\tAdams\tcounty\t\n"
    "VA\tSalem City\tindependent-city\tSalem\n"
    "VA\tRoanoke\tcounty\tBig Lick\n";
constexpr char kAdjacency[] =
    "MS\tJackson\tMS:Harrison|MS:Adams\n"
    "MS\tHarrison\tMS:Jackson\n"
    "MS\tAdams\tMS:Jackson\n"
    "VA\tSalem City\tVA:Roanoke\n"
    "VA\tRoanoke\tVA:Salem City\n";

struct Fixture {
  CountyList list = CountyList::Parse(kList);
  Adjacency adjacency = Adjacency::Parse(kAdjacency, list);
  TablesSources sources{IdentityOf(kList), IdentityOf(kAdjacency)};
  std::string file = EncodeAwardTables(sources, adjacency);
};

// Tables read from bytes: the adjacency, its rows views into the numbers kept beside it.
struct Tables {
  std::vector<std::uint32_t> words;
  std::optional<Adjacency> adjacency;
  bool Taken() const { return adjacency.has_value(); }
};
Tables Read(const std::string& file, const TablesSources& sources, const CountyList& list) {
  Tables tables{AwardTablesWords(file), std::nullopt};
  tables.adjacency = AdjacencyOfTables(tables.words, sources, list);
  return tables;
}

// The head (48 bytes) and its one section's entry (12) come before the rows' numbers.
constexpr std::size_t kRowsAt = 60;

void PutWord(std::string& file, std::size_t at, std::uint32_t word) { std::memcpy(file.data() + at, &word, 4); }

TEST(AwardTables, HoldTheRowsTheListsParseTo) {
  const Fixture f;
  const Tables tables = Read(f.file, f.sources, f.list);
  ASSERT_TRUE(tables.Taken());
  const std::optional<Adjacency>& read = tables.adjacency;
  EXPECT_EQ(read->Encoded(), f.adjacency.Encoded());
  const std::size_t jackson = 0, harrison = 1, adams = 2, roanoke = 3;
  EXPECT_EQ(read->CountiesNextTo({false, jackson}), (std::vector<std::size_t>{harrison, adams}));
  EXPECT_EQ(read->CountiesNextTo({true, 0}), std::vector<std::size_t>{roanoke});
  EXPECT_EQ(read->NonTargetsNextTo(roanoke), std::vector<std::size_t>{0});
  EXPECT_TRUE(read->CountiesAdjoin(adams, jackson));
  EXPECT_FALSE(read->CountiesAdjoin(adams, harrison));
  EXPECT_TRUE(read->NonTargetsNextTo(jackson).empty());
}

// Made from other bytes of either list, for another list, or damaged anywhere: not taken.
TEST(AwardTables, AreTakenOnlyForTheListsTheyWereMadeFromAndOnlyWhenSound) {
  const Fixture f;
  const auto other = [](DataFileIdentity identity, std::uint64_t size, std::uint64_t hash) {
    identity.size ^= size;
    identity.hash ^= hash;
    return identity;
  };
  for (const TablesSources& sources : {
           TablesSources{other(f.sources.list, 1, 0), f.sources.adjacency},
           TablesSources{other(f.sources.list, 0, 1), f.sources.adjacency},
           TablesSources{f.sources.list, other(f.sources.adjacency, 1, 0)},
           TablesSources{f.sources.list, other(f.sources.adjacency, 0, 1u << 31)},
           TablesSources{f.sources.adjacency, f.sources.list},
       }) {
    EXPECT_FALSE(Read(f.file, sources, f.list).Taken());
  }
  // The same numbers for a list of one county more, or one place less.
  EXPECT_FALSE(Read(f.file, f.sources, CountyList::Parse(std::string(kList) + "MS\tHinds\tcounty\t\n")).Taken());
  EXPECT_FALSE(Read(f.file, f.sources,
                    CountyList::Parse("MS\tJackson\tcounty\t\nMS\tHarrison\tcounty\t\nMS\tAdams\tcounty\t\n"
                                      "VA\tRoanoke\tcounty\t\n"))
                   .Taken());

  // The rows' numbers: the head (counties 4, places 1, then rows and neighbours of each kind),
  // the counties of each county (starts at 8, neighbours at 13), the places of each county
  // (starts at 17, neighbour at 22), the counties of each place (starts at 23, neighbour at 25).
  const struct {
    std::size_t at;  // a byte of the file
    std::uint32_t word;
    const char* what;
  } damage[] = {
      {0, 0x4C43, "the magic"},
      {8, 2, "another version"},
      {44, 17, "more sections than any file has"},
      {48, 0x5944414A, "no section of the rows"},
      {52, 1 << 20, "the rows past the end"},
      {52, 62, "the rows not at a whole number"},
      {56, 101, "a length of no whole numbers"},
      {56, 100, "the rows cut short by one number"},
      {kRowsAt + 0 * 4, 5, "another number of counties"},
      {kRowsAt + 1 * 4, 2, "another number of places"},
      {kRowsAt + 2 * 4, 3, "a kind's rows not the list's"},
      {kRowsAt + 3 * 4, 5, "a kind's neighbours not the numbers that follow"},
      {kRowsAt + 8 * 4, 1, "a first row not at the start"},
      {kRowsAt + 9 * 4, 5, "a row past its kind's neighbours"},
      {kRowsAt + 10 * 4, 1, "a row starting before the one before it"},
      {kRowsAt + 12 * 4, 3, "the last row not ending at the neighbours' end"},
      {kRowsAt + 13 * 4, 4, "a county past the list's"},
      {kRowsAt + 14 * 4, 1, "a neighbour twice in a row"},
      {kRowsAt + 13 * 4, 3, "a row not ascending"},
      {kRowsAt + 22 * 4, 1, "a place past the list's"},
      {kRowsAt + 25 * 4, 4, "a place's county past the list's"},
  };
  ASSERT_EQ(f.file.size(), kRowsAt + 26 * 4);
  for (const auto& d : damage) {
    std::string file = f.file;
    PutWord(file, d.at, d.word);
    EXPECT_FALSE(Read(file, f.sources, f.list).Taken()) << d.what;
  }
  for (std::size_t size = 0; size < f.file.size(); ++size) {
    EXPECT_FALSE(Read(f.file.substr(0, size), f.sources, f.list).Taken()) << size;
  }
}

// The tables the build linked in are those of the shipped lists as they are now.
TEST(AwardTables, TheBuiltTablesAreTheShippedLists) {
  const CountyList list = CountyList::LoadDefault();
  const std::string adjacencyText = ReadBytes(AdjacencyPaths().back());
  const std::optional<Adjacency> built =
      AdjacencyOfTables(BuiltAwardTables(), {list.TextIdentity(), IdentityOf(adjacencyText)}, list);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->Encoded(), Adjacency::Parse(adjacencyText, list).Encoded());
  // What a command loads is read from them in place.
  const std::span<const std::uint32_t> tables = BuiltAwardTables();
  const std::uint32_t* row = Adjacency::LoadDefault(list).CountiesNextTo({false, 0}).begin();
  EXPECT_TRUE(!std::less<>{}(row, tables.data()) && std::less<>{}(row, tables.data() + tables.size()));
  EXPECT_EQ(list.TextIdentity(), IdentityOf(ReadBytes(CountyListPaths().back())));
}

// A file's identity is that of its bytes, however they are read, and any change of them
// changes it.
TEST(DataFileIdentity, IsTheBytesReadInAnyPiecesAndChangesWithAnyOfThem) {
  TempDirectory dir;
  const DataFileKind kind{"the test file", "is", 1 << 20};
  PosixSystemCalls posix;
  std::string bytes;
  for (std::size_t i = 0; i < 100'000; ++i) bytes += static_cast<char>((i * 7919) >> 5);
  for (const std::size_t size : {0, 1, 31, 32, 33, 64, 65, 32767, 32768, 32769, 65536, 100'000}) {
    const std::string part = bytes.substr(0, size);
    WriteBytes(dir / "file", part);
    const IdentifiedFile file = IdentifyDataFile(posix, {(dir / "absent").string(), (dir / "file").string()}, kind);
    EXPECT_EQ(file.path, (dir / "file").string());
    EXPECT_EQ(file.identity, IdentityOf(part)) << size;
    EXPECT_EQ(file.identity.size, size);
    EXPECT_NE(IdentityOf(part + '\0').hash, file.identity.hash) << size;
    for (const std::size_t at : {std::size_t{0}, size / 3, size / 2 + 1, size - 1}) {
      if (at >= size) continue;
      std::string changed = part;
      changed[at] = static_cast<char>(changed[at] ^ 0x20);
      EXPECT_NE(IdentityOf(changed), file.identity) << size << " at " << at;
    }
  }
  // Two bytes swapped are other bytes.
  EXPECT_NE(IdentityOf("MS\tJackson\tMS:Harrison|MS:Adams\n"), IdentityOf("MS\tJackson\tMS:Adams|MS:Harrison\n"));

  // Found and refused as a read of the whole file is.
  const auto says = [&](SystemCalls& system, const std::vector<std::string>& paths) {
    std::string read, identified;
    try {
      ReadDataFile(system, paths, kind);
    } catch (const CommandFailure& failure) {
      read = failure.what();
    }
    try {
      IdentifyDataFile(system, paths, kind);
    } catch (const CommandFailure& failure) {
      identified = failure.what();
    }
    EXPECT_EQ(identified, read);
    return identified;
  };
  const std::string absent = (dir / "absent").string();
  EXPECT_EQ(says(posix, {absent}), "the test file is missing (looked for " + absent + ")");
  EXPECT_EQ(says(posix, {dir.Path().string()}), dir.Path().string() + ": Is a directory");
  WriteBytes(dir / "huge", "");
  fs::resize_file(dir / "huge", (1 << 20) + 1);
  EXPECT_EQ(says(posix, {(dir / "huge").string()}),
            "the test file " + (dir / "huge").string() + " is damaged: 1,048,577 bytes, more than 1,048,576 that it can hold");
  testing::FaultSystemCalls failingRead;
  failingRead.FailEvery(testing::CallKind::Pread, EIO);
  EXPECT_EQ(says(failingRead, {(dir / "file").string()}), (dir / "file").string() + ": Input/output error");
}

}  // namespace
}  // namespace countylog

namespace countylog {
namespace {

// The county list's tables linked in are those of the shipped list parsed now, view by view,
// and the list loaded is read from them in place.
TEST(AwardTables, TheBuiltCountyListIsTheShippedListParsed) {
  const CountyList::Tables* built = CountyList::BuiltTables();
  ASSERT_NE(built, nullptr);
  const CountyList parsed = CountyList::Parse(ReadBytes(CountyListPaths().back()));
  const std::optional<CountyList::Tables> tables = parsed.TablesOf();
  ASSERT_TRUE(tables.has_value());
  const CountyList::Tables& t = *tables;
  EXPECT_EQ(built->identity, t.identity);
  EXPECT_EQ(built->text, t.text);
  ASSERT_EQ(built->countyRows.size(), t.countyRows.size());
  for (std::size_t i = 0; i < t.countyRows.size(); ++i) {
    const auto& [name, size, alias] = built->countyRows[i];
    EXPECT_EQ(std::tuple(name, size, alias), std::tuple(t.countyRows[i].name, t.countyRows[i].nameSize, t.countyRows[i].firstAlias)) << i;
  }
  const auto texts = [](const auto& names) { return std::vector<std::string>(names.begin(), names.end()); };
  EXPECT_EQ(texts(built->aliases), texts(t.aliases));
  EXPECT_EQ(texts(built->states), texts(t.states));
  ASSERT_EQ(built->nonTargets.size(), t.nonTargets.size());
  for (std::size_t i = 0; i < t.nonTargets.size(); ++i) {
    const NonTarget &a = built->nonTargets[i], &b = t.nonTargets[i];
    EXPECT_EQ(std::tuple(std::string(a.state), std::string(a.name), std::string(a.kind), texts(a.aliases)),
              std::tuple(std::string(b.state), std::string(b.name), std::string(b.kind), texts(b.aliases)));
  }
  EXPECT_TRUE(std::equal(built->capitalCodes.begin(), built->capitalCodes.end(), t.capitalCodes.begin(), t.capitalCodes.end()));
  EXPECT_EQ(built->keyText, t.keyText);
  EXPECT_TRUE(std::equal(built->keyStart.begin(), built->keyStart.end(), t.keyStart.begin(), t.keyStart.end()));
  EXPECT_TRUE(std::equal(built->slots.begin(), built->slots.end(), t.slots.begin(), t.slots.end()));
  ASSERT_EQ(built->entries.size(), t.entries.size());
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const CountyList::Entry &a = built->entries[i], &b = t.entries[i];
    EXPECT_EQ(std::tuple(a.nonTarget, a.index, a.alias), std::tuple(b.nonTarget, b.index, b.alias)) << i;
  }
  const CountyList loaded = CountyList::LoadDefault();
  EXPECT_EQ(loaded.TablesOf()->keyText.data(), built->keyText.data());
  EXPECT_EQ(loaded.Counties()[0].name.data(), built->text.data() + built->countyRows[0].name);
  EXPECT_EQ(loaded.States(), parsed.States());
  EXPECT_EQ(loaded.StateTotal("TX"), 254);
}

}  // namespace
}  // namespace countylog
