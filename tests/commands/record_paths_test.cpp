// The short ways the companion commands take for the common case: text without a byte to
// escape written as it is, a field name compared with the one before it, a record written
// straight into the output's room. Each must give what the long way gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_run.h"
#include "commands/adif/adif_reader.h"
#include "commands/output_file.h"
#include "log_bytes.h"
#include "string_sink.h"

namespace countylog::testing {
namespace {

// A backslash is printable ASCII but no plain text: every form escapes it.
TEST(PlainText, ABackslashInAFieldIsEscapedWhereverItIsWritten) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", Record("JACKSON-MS", "K\\1", "A\\B", 40, "CW"));
  const CommandResult adif = RunCommand(dir.Path(), {"export"});
  ASSERT_EQ(adif.status, 0) << adif.err;
  EXPECT_NE(adif.out.find("<CALL:3>K\\1 "), std::string::npos);
  EXPECT_NE(adif.out.find("<APP_COUNTYLOG_CALL:4>K\\\\1 <APP_COUNTYLOG_CITY:4>A\\\\B "),
            std::string::npos)
      << adif.out;
  const CommandResult csv = RunCommand(dir.Path(), {"export", "--format", "csv"});
  EXPECT_NE(csv.out.find("\r\nJACKSON-MS,K\\\\1,A\\\\B,40,CW,"), std::string::npos) << csv.out;
  const CommandResult list = RunCommand(dir.Path(), {"list"});
  EXPECT_NE(list.out.find("JACKSON-MS                 K\\\\1      A\\\\B"), std::string::npos) << list.out;
}

// A line of the list ends at its last shown character, whatever the fields left empty.
TEST(PlainText, AListLineEndsWithoutBlanks) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", Record("JACKSON-MS", "", "", 40, "") + Record("HINDS-MS", "K5", "", -70, "CW"));
  const CommandResult list = RunCommand(dir.Path(), {"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\n    1  JACKSON-MS                                                     40\n"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\n    2  HINDS-MS                   K5                                70cm  CW\n"),
            std::string::npos)
      << list.out;
}

class TextInput final : public AdifInput {
 public:
  explicit TextInput(std::string text) : text_(std::move(text)) {}
  ssize_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - at_);
    std::copy_n(text_.data() + at_, n, buffer);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

// Read as import reads, one record held and used again: a name that only starts as the same
// field of the record before did is its own name.
TEST(RepeatedNames, ANameLongerOrShorterThanTheOneBeforeIsReadWhole) {
  TextInput input(
      "<CALL:2>K1 <CNTY:8>MS,Hinds <EOR>\n"
      "<CALLSIGN:2>K2 <CNTYX:8>MS,Hinds <EOR>\n"
      "<CALL:2>K3 <CNT:1>x <EOR>\n"
      "<call:2>K4 <CNTY:8>MS,Hinds <EOR>\n");
  AdifReader reader(input);
  AdifRecord record;
  std::vector<std::string> names;
  while (reader.Next(record) == AdifStep::Record) {
    for (const AdifField& field : record.fields) names.push_back(field.name + "=" + field.data);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"CALL=K1", "CNTY=MS,Hinds", "CALLSIGN=K2",
                                              "CNTYX=MS,Hinds", "CALL=K3", "CNT=x", "CALL=K4",
                                              "CNTY=MS,Hinds"}));
}

// A room longer than what is left after the text before it: the buffer makes room, and the
// bytes go out in order.
TEST(OutputBufferRooms, ARecordLongerThanTheRoomLeftGoesOutWhole) {
  StringSink sink;
  OutputBuffer buffer(sink);
  std::string expected;
  for (const std::size_t length : {std::size_t{100}, OutputBuffer::kWriteSize + OutputBuffer::kWriteSize / 4,
                                   std::size_t{7}, 3 * OutputBuffer::kWriteSize}) {
    buffer.Text() += "<";
    char* const room = buffer.Room(length);
    std::fill_n(room, length, static_cast<char>('a' + length % 26));
    buffer.RecordDone(room + length);
    expected += "<" + std::string(length, static_cast<char>('a' + length % 26));
  }
  EXPECT_TRUE(buffer.Finish());
  EXPECT_TRUE(sink.text == expected);
}

}  // namespace
}  // namespace countylog::testing
