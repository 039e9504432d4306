// The log as the reading commands hold it: every byte of every whole record as the file has
// it, at any length up to a full log, and COU.FIX's corrections made on those records alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "command_run.h"
#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/corrections.h"
#include "commands/record_text.h"
#include "fault_system_calls.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// A log of n records, each unlike the others in every field.
std::string DistinctRecords(std::size_t n) {
  std::string log;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    log += Record("COUNTY " + number, "K" + number, "CITY " + number, static_cast<int>(i % 65536) - 32768,
                  number.substr(number.size() > 3 ? number.size() - 3 : 0));
  }
  return log;
}

// Read in dir as the reading commands read it.
LogRecords ReadIn(const std::filesystem::path& dir, std::string& notices, SystemCalls& system) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  LogRecords records = ReadLogRecords(system, [&](const std::string& line) { notices += line + "\n"; });
  std::filesystem::current_path(before);
  return records;
}

LogRecords ReadIn(const std::filesystem::path& dir, std::string& notices) {
  PosixSystemCalls system;
  return ReadIn(dir, notices, system);
}

TEST(LogRecords, HoldEveryByteOfEveryWholeRecordAtAnyLength) {
  // Short logs, and logs on either side of where the records go in huge pages.
  for (const std::size_t n : {0u, 1u, 18078u, 18079u, 32767u}) {
    for (const std::size_t torn : {0u, 31u}) {
      SCOPED_TRACE(std::to_string(n) + " records, " + std::to_string(torn) + " torn bytes");
      TempDirectory dir;
      const std::string log = DistinctRecords(n);
      WriteBytes(dir / "COU.DAT", log + std::string(torn, 'Z'));
      std::string notices;
      LogRecords records = ReadIn(dir.Path(), notices);
      ASSERT_EQ(records.size(), n);
      EXPECT_EQ(records.empty(), n == 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(records.data()), n * kRecordLength), log);
      EXPECT_EQ(notices.empty(), torn == 0) << notices;
      // Held by one owner at a time.
      LogRecords moved = std::move(records);
      EXPECT_EQ(records.size(), 0u);
      EXPECT_EQ(moved.size(), n);
      if (n > 0) {
        EXPECT_EQ(std::memcmp(moved.data(), log.data(), log.size()), 0);
      }
      records = std::move(moved);
      EXPECT_EQ(records.size(), n);
    }
  }
}

// Another run cutting the log short between its length and its bytes (to 1,000 records and a
// torn tail): the records are those read, and no more.
TEST(LogRecords, ALogCutShortWhileReadIsTheRecordsRead) {
  for (const std::size_t n : {3000u, 32767u}) {
    SCOPED_TRACE(n);
    TempDirectory dir;
    const std::string log = DistinctRecords(n);
    WriteBytes(dir / "COU.DAT", log);
    FaultSystemCalls cutting;
    cutting.AddRule([&](const Call& call) -> std::optional<Fault> {
      if (call.kind == CallKind::Pread && call.kindIndex == 1) {
        std::filesystem::resize_file(dir / "COU.DAT", 1000 * kRecordLength + 17);
      }
      return std::nullopt;
    });
    std::string notices;
    const LogRecords records = ReadIn(dir.Path(), notices, cutting);
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(records.data()), 1000 * kRecordLength),
              log.substr(0, 1000 * kRecordLength));
  }
}

TEST(LogRecords, CorrectionsChangeTheTextsTheyNameAndNothingElse) {
  const CountyList list = CountyList::LoadDefault();
  std::vector<std::string> problems;
  const Corrections corrections = Corrections::Parse("JAKSON-MS\tJACKSON-MS\n", list, problems);
  ASSERT_TRUE(problems.empty());
  // Long enough to go in huge pages; the mistyped text at the start, in the middle, at the end.
  std::string log = DistinctRecords(20000);
  const std::string wrong = Record("JAKSON-MS", "W5XYZ", "BILOXI", 40, "CW");
  for (const std::size_t at : {0u, 10000u, 19999u}) log.replace(at * kRecordLength, kRecordLength, wrong);
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", log);
  std::string notices;
  const LogRecords corrected = CorrectedRecords(ReadIn(dir.Path(), notices), corrections);
  ASSERT_EQ(corrected.size(), 20000u);
  std::string expected = log;
  const std::string right = Record("JACKSON-MS", "W5XYZ", "BILOXI", 40, "CW");
  for (const std::size_t at : {0u, 10000u, 19999u}) expected.replace(at * kRecordLength, kRecordLength, right);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(corrected.data()), expected.size()), expected);
}

// The log a block at a time, each block corrected: the records CorrectedRecords gives, block
// boundaries anywhere, and the same count as the log read whole.
TEST(LogRecords, BlocksAreTheCorrectedLogAndCountAsItWhole) {
  const CountyList list = CountyList::LoadDefault();
  std::vector<std::string> problems;
  const Corrections corrections = Corrections::Parse("JAKSON-MS\tJACKSON-MS\n", list, problems);
  std::string log;
  for (int i = 0; i < 2500; ++i) {
    const char* county = i % 7 == 0 ? "JAKSON-MS" : i % 3 == 0 ? "ADAMS-MS" : i % 5 == 0 ? "SALEM CITY-VA" : "HINDS-MS";
    log += Record(county, "K5X", "", i % 2 ? 40 : 20, i % 2 ? "CW" : "SSB");
  }
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", log);
  std::string notices;
  const LogRecords whole = CorrectedRecords(ReadIn(dir.Path(), notices), corrections);
  const Adjacency adjacency = Adjacency::LoadDefault(list);
  const AwardTally expected = AwardLog(whole, list, adjacency).Tally({});
  for (const std::size_t blockSize : {1u, 999u, 1024u, 2500u}) {
    SCOPED_TRACE(blockSize);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    PosixSystemCalls system;
    LogRecordReader reader(system, [](const std::string&) {});
    std::filesystem::current_path(before);
    std::vector<CountyRecord> block(blockSize);
    const auto blocks = CorrectedBlocks(reader, block, corrections);
    std::string read;
    for (std::span<const CountyRecord> got; !(got = blocks()).empty();) {
      read.append(reinterpret_cast<const char*>(got.data()), got.size() * kRecordLength);
    }
    EXPECT_EQ(read, std::string(reinterpret_cast<const char*>(whole.data()), whole.size() * kRecordLength));
  }
  for (const std::size_t blockSize : {1u, 1024u}) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    PosixSystemCalls system;
    LogRecordReader reader(system, [](const std::string&) {});
    std::vector<CountyRecord> block(blockSize);
    const AwardLog counted(reader.Count(), CorrectedBlocks(reader, block, corrections), list, adjacency);
    std::filesystem::current_path(before);
    const AwardTally tally = counted.Tally({});
    EXPECT_EQ(counted.RecordCount(), 2500u);
    EXPECT_EQ(tally.worked, expected.worked);
    EXPECT_EQ(tally.claimed, expected.claimed);
    EXPECT_EQ(tally.records, expected.records);
    EXPECT_EQ(tally.placeRecords, expected.placeRecords);
  }
}

}  // namespace
}  // namespace countylog::testing
