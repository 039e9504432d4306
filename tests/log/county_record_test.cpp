/*
 * Pins the 58-byte layout of a log record, in which a two-byte band sits among blank-padded text
 * fields. The tests fill a record through the helper, the setter or the byte view and compare
 * single offsets, so a moved field or swapped byte fails here.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "log/county_record.h"
#include "log_fixture.h"

namespace countylog::logtest {
namespace {

TEST(CountyRecordTest, FieldsLieAtTheirOffsetsWithBlanksAndBandLowByteFirst) {
  const CountyRecord record = MakeRecord("JACKSON-MS", "W5ABC", "VICKSBURG", 40, "CW");
  const std::string bytes = Bytes(record);
  ASSERT_EQ(bytes.size(), 58u);
  EXPECT_EQ(bytes.substr(0, 25), "JACKSON-MS" + std::string(15, ' '));
  EXPECT_EQ(bytes.substr(25, 8), "W5ABC   ");
  EXPECT_EQ(bytes.substr(33, 20), "VICKSBURG" + std::string(11, ' '));
  EXPECT_EQ(bytes.substr(53, 2), std::string("\x28\x00", 2));
  EXPECT_EQ(bytes.substr(55, 3), "CW ");
}

TEST(CountyRecordTest, BandTravelsAsTwoBytesLowFirst) {
  struct Case {
    std::int16_t band;
    unsigned char low, high;
  };
  // 300 is 0x012C, so 0x2C comes first; the negative cases check that the sign survives.
  for (const Case c : {Case{40, 0x28, 0x00}, Case{-1, 0xFF, 0xFF}, Case{2, 0x02, 0x00},
                       Case{300, 0x2C, 0x01}, Case{32767, 0xFF, 0x7F}, Case{-32768, 0x00, 0x80}}) {
    CountyRecord record{};
    record.SetBand(c.band);
    EXPECT_EQ(record.Bytes()[53], c.low) << c.band;
    EXPECT_EQ(record.Bytes()[54], c.high) << c.band;
    EXPECT_EQ(record.Band(), c.band);
  }
}

TEST(CountyRecordTest, BytesAreTheRecordItself) {
  CountyRecord record{};
  record.Bytes()[0] = 'Q';
  record.Bytes()[57] = 'Z';
  EXPECT_EQ(record.county[0], 'Q');
  EXPECT_EQ(record.mode[2], 'Z');
  // Both views must start at one address, so neither may be a copy.
  const CountyRecord& view = record;
  EXPECT_EQ(view.Bytes().data(), record.Bytes().data());
}

}  // namespace
}  // namespace countylog::logtest
