#include "commands/adif/adif_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace countylog {
namespace {

// Each record's fields as NAME=DATA, joined.
std::vector<std::string> Records(std::string_view text) {
  const AdifFile file = ReadAdif(text);
  EXPECT_FALSE(file.error) << file.error->message;
  std::vector<std::string> records;
  for (const AdifRecord& record : file.records) {
    std::string joined;
    for (const AdifField& field : record.fields) joined += field.name + "=" + field.data + ";";
    records.push_back(joined);
  }
  return records;
}

TEST(AdifReader, HeadersOrNone) {
  using R = std::vector<std::string>;
  // No header at all.
  EXPECT_EQ(Records("<CALL:2>K1<EOR><CALL:2>K2<eor>"), (R{"CALL=K1;", "CALL=K2;"}));
  // Header fields with no header text: all before <EOH> is the header.
  EXPECT_EQ(Records("<ADIF_VER:5>3.1.0<EOH>\n<CALL:2>K1<EOR>"), (R{"CALL=K1;"}));
  // Header text holding '<', and a header field whose data holds "<EOH>".
  EXPECT_EQ(Records("Log <of> me\n<PROGRAMID:5><EOH> <EOH><CALL:2>K1<EOR>"), (R{"CALL=K1;"}));
  // Header text without <EOH>: no header, the text is skipped like text between fields.
  EXPECT_EQ(Records("just text\n<CALL:2>K1<EOR>"), (R{"CALL=K1;"}));
  // Lengths in bytes, data holding '<' and '>', leading zeros, a type letter, an empty field.
  EXPECT_EQ(Records("<QTH:05:S>a<b>c<NOTES:0><call:3>\xc3\xa9X<EOR>"),
            (R{"QTH=a<b>c;NOTES=;CALL=\xc3\xa9X;"}));
  EXPECT_EQ(Records(""), R{});
  EXPECT_EQ(Records("header only <EOH>\r\n"), R{});
}

TEST(AdifReader, RefusesWithTheRecordAndOffset) {
  const AdifFile file = ReadAdif("<CALL:2>K1<EOR>\n<CALL:2>K2<EOR>\n<EOH>");
  ASSERT_TRUE(file.error);
  EXPECT_EQ(file.error->record, 3u);
  EXPECT_EQ(file.error->offset, 32u);
  EXPECT_EQ(file.error->message, "<EOH> after the first record");
  EXPECT_TRUE(file.records.empty());
}

}  // namespace
}  // namespace countylog
