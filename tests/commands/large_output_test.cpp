// Export and list of a log whose output is many writes long: every record once, in order, across
// the buffer's writes; and the buffer hands on large writes only.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "commands/output_file.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// The newline is dropped but a carriage return stays, so CSV rows still end in \r. Text that ends
// in a newline gives no empty last line, so a listing is its header plus one line per record.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LargeOutput, EveryRecordOnceAndInOrderAcrossTheWrites) {
  TempDirectory dir;
  const int count = 5000;  // some 200 KB of CSV and 1 MB of ADIF
  std::string log;
  for (int i = 0; i < count; ++i) {
    // The county and callsign differ in every record, so one lost, doubled or out of place shows
    // up at its own index.
    log += Record("C" + std::to_string(i) + "-MS", "K" + std::to_string(i), "T" + std::to_string(i % 97), i % 300, "CW");
  }
  WriteBytes(dir / "COU.DAT", log);

  const CommandResult csv = RunCommand(dir.Path(), {"list", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(count + 1));
  for (int i = 0; i < count; ++i) {
    // Row 0 is the header, so record i is at row i + 1 and carries that number: i = 100 must give
    // 101,C100-MS,K100,T3,100,CW.
    ASSERT_EQ(rows[static_cast<std::size_t>(i + 1)],
              std::to_string(i + 1) + ",C" + std::to_string(i) + "-MS,K" + std::to_string(i) + ",T" +
                  std::to_string(i % 97) + "," + std::to_string(i % 300) + ",CW\r");
  }

  const CommandResult text = RunCommand(dir.Path(), {"list"});
  ASSERT_EQ(text.status, 0);
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count + 1));
  for (int i = 0; i < count; ++i) {
    // The number is right-aligned in five columns: i = 41 gives three spaces, 42, two spaces, then
    // C41-MS. Numbers here have at most four digits, so the subtraction cannot wrap.
    ASSERT_TRUE(lines[static_cast<std::size_t>(i + 1)].starts_with(
        std::string(5 - std::to_string(i + 1).size(), ' ') + std::to_string(i + 1) + "  C" + std::to_string(i) + "-MS "))
        << i;
  }

  const CommandResult adif = RunCommand(dir.Path(), {"export"});
  ASSERT_EQ(adif.status, 0);
  std::size_t at = adif.out.find("<EOH>\n");
  ASSERT_NE(at, std::string::npos);
  at += 6;
  // Each pass starts just past the last <EOR> line, and the callsign must stand right there. For i
  // = 12 that is <CALL:3>K12, the length counting the K.
  for (int i = 0; i < count; ++i) {
    const std::size_t end = adif.out.find("<EOR>\n", at);
    ASSERT_NE(end, std::string::npos) << i;
    const std::string number = std::to_string(i);
    const std::string call = "<CALL:" + std::to_string(number.size() + 1) + ">K" + number + " ";
    ASSERT_EQ(adif.out.compare(at, call.size(), call), 0) << i << ": " << adif.out.substr(at, 40);
    at = end + 6;
  }
  // Nothing may follow the last expected record.
  EXPECT_EQ(at, adif.out.size());
  EXPECT_TRUE(adif.out.ends_with("<EOR>\n"));
  // The -o file holds what standard output does.
  ASSERT_EQ(RunCommand(dir.Path(), {"export", "--format", "csv", "-o", "out.csv"}).status, 0);
  EXPECT_EQ(ReadBytes(dir / "out.csv"), RunCommand(dir.Path(), {"export", "--format", "csv"}).out);
}

// What the sink was given, write by write.
class RecordingSink final : public ByteSink {
 public:
  std::vector<std::string> writes;
  // The default of -1 matches no write count, so no write fails.
  int failAt = -1;  // this write (0-based) fails
  bool Write(std::string_view bytes) override {
    if (static_cast<int>(writes.size()) == failAt) {
      // The failed try is recorded as an empty entry, so the size of writes counts tries. Only
      // that one try fails; a later one would succeed and be seen.
      writes.emplace_back();
      errno = ENOSPC;
      return false;
    }
    writes.emplace_back(bytes);
    return true;
  }
};

TEST(OutputBufferWrites, LargeWritesOnlyTheWholeTextAndNothingAfterAFailure) {
  RecordingSink sink;
  OutputBuffer buffer(sink);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string record = "record " + std::to_string(i) + "\n";
    buffer.Text() += record;
    expected += record;
    buffer.RecordDone();
  }
  EXPECT_TRUE(buffer.Finish());
  std::string joined;
  for (std::size_t i = 0; i < sink.writes.size(); ++i) {
    // The last write is exempt, since Finish hands on whatever is left, however short.
    if (i + 1 < sink.writes.size()) {
      EXPECT_GE(sink.writes[i].size(), OutputBuffer::kWriteSize) << i;
    }
    joined += sink.writes[i];
  }
  EXPECT_EQ(joined, expected);
  // The text is 248,890 bytes; with four writes or more, the size check above covers at least
  // three.
  EXPECT_GE(sink.writes.size(), 4u);

  RecordingSink failing;
  failing.failAt = 1;
  OutputBuffer after(failing);
  for (int i = 0; i < 20000; ++i) {
    after.Text() += "record " + std::to_string(i) + "\n";
    after.RecordDone();
  }
  // The failure came during the loop, yet Finish must still report it.
  EXPECT_FALSE(after.Finish());
  // One write that succeeded and one that failed: the records added afterwards reached the sink no
  // more.
  EXPECT_EQ(failing.writes.size(), 2u);
  EXPECT_TRUE(after.Text().empty());
}

}  // namespace
}  // namespace countylog::testing
