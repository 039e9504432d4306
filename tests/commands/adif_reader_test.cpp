#include "commands/adif/adif_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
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

// The bytes of a text a few at a time, as a pipe may give them.
class Trickle final : public AdifInput {
 public:
  Trickle(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  ssize_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, text_.size()});
    std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view text_;
  std::size_t piece_;
};

// The bytes of a text in reads of the sizes given, then the rest.
class Cuts final : public AdifInput {
 public:
  Cuts(std::string_view text, std::vector<std::size_t> sizes) : text_(text), sizes_(std::move(sizes)) {}
  ssize_t Read(char* buffer, std::size_t size) override {
    std::size_t n = std::min(size, text_.size());
    if (next_ < sizes_.size()) n = std::min(n, sizes_[next_++]);
    std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> sizes_;
  std::size_t next_ = 0;
};

// The file read piece by piece, as records of NAME=DATA, or "refused: record R at O: why".
std::vector<std::string> Streamed(AdifInput& input) {
  AdifReader reader(input);
  std::vector<std::string> records;
  AdifRecord record;
  for (;;) {
    const AdifStep step = reader.Next(record);
    if (step == AdifStep::HeaderEnded) {
      records.clear();
      continue;
    }
    if (step == AdifStep::End) return records;
    if (step == AdifStep::Refused) {
      return {"refused: record " + std::to_string(reader.Error().record) + " at " +
              std::to_string(reader.Error().offset) + ": " + reader.Error().message};
    }
    if (step != AdifStep::Record) return {"input failed"};
    std::string joined;
    for (const AdifField& field : record.fields) joined += field.name + "=" + field.data + ";";
    records.push_back(joined);
  }
}

std::vector<std::string> Streamed(std::string_view text, std::size_t piece) {
  Trickle input(text, piece);
  return Streamed(input);
}

// However the input comes in pieces, the records are those of the whole text: headers found
// late, data and tags cut across reads, refusals at the same place.
TEST(AdifReader, PiecesReadAsTheWhole) {
  const std::string across = std::string(65530, ' ') + "<CALL:12>W1AW/PORTABL <CNTY:11>NM,Do\xc3\xb1" "a Ana <EOR>";
  const std::string cases[] = {
      "<CALL:2>K1<EOR><CALL:2>K2<eor>",
      "Log <of> me\n<PROGRAMID:5><EOH> <EOH><CALL:2>K1<EOR>",
      "header <CALL:2>K0<EOR>\n<EOH>\n<CALL:2>K1<EOR>",  // records in header text are header
      "just text <CALL:2>K1<EOR> <bad",                   // no <EOH>: the text's own error stands
      "<QTH:05:S>a<b>c<NOTES:0><call:3>\xc3\xa9X<EOR>",
      "<CNTY:11>NM,Do\xc3\xb1" "a Ana <EOR>",
      across,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    const std::vector<std::string> whole = Streamed(text, text.size() + 1);
    for (const std::size_t piece : {1, 2, 3, 7, 4096}) EXPECT_EQ(Streamed(text, piece), whole);
  }
  EXPECT_EQ(Streamed(cases[2], 1), std::vector<std::string>{"CALL=K1;"});
  EXPECT_EQ(Streamed(cases[3], 1),
            std::vector<std::string>{"refused: record 2 at 26: the file ends inside a tag"});
  EXPECT_EQ(Streamed(across, 5), std::vector<std::string>{"CALL=W1AW/PORTABL;CNTY=NM,Do\xc3\xb1" "a Ana;"});
}

// Fields read in place in the block, their names compared with the record before's, read as
// the byte by byte reading reads them: end tags with a length, names that change at a place,
// names about the length compared whole, fields held when the block is read again.
TEST(AdifReader, FieldsReadInPlaceAsByteByByte) {
  using R = std::vector<std::string>;
  const std::string name23(23, 'A'), name24(24, 'A'), other23 = std::string(20, 'A') + "<AA";
  std::string many;
  while (many.size() < 32 * 1024 * 7) many += "<A:1>x ";
  const std::string held = std::string(65536 - 30, ' ') + "<CALL:2>K1 <QTH:4>TOWN <CNTY:8>MS,Hinds <EOR>";
  const struct {
    std::string text;
    R records;
  } cases[] = {
      {"<CALL:2>K1 <EOH:3>abc <CALL:2>K2<EOR>", R{"CALL=K2;"}},
      {"<CALL:2>K1<EOR:1>x<CALL:2>K2<EOR>", R{"CALL=K1;", "CALL=K2;"}},
      {"<CALL:2>K1<EOR>\n<call:2>K2<EOR>\n<Call:2>K3 <CALLS:1>x<EOR>",
       R{"CALL=K1;", "CALL=K2;", "CALL=K3;CALLS=x;"}},
      {"<CALL:2>K1<EOR>\n<CALL>K2<EOR>", R{"refused: record 2 at 16: field <CALL> has no length"}},
      {"<" + name23 + ":1>x <EOR><" + name23 + ":1>y <EOR><" + name23 + "B:1>z <EOR><" + name24 +
           ":1>v <EOR><" + name24 + ":1>w <EOR><" + name23 + ":1>u <EOR>",
       R{name23 + "=x;", name23 + "=y;", name23 + "B=z;", name24 + "=v;", name24 + "=w;", name23 + "=u;"}},
      {"<CALL:2>K1\r\n<QTH:1>X\r\n<EOR>\r\n<CALL:2>K2\r\n<QTH:1>Y\r\n<EOR>\r\n",
       R{"CALL=K1;QTH=X;", "CALL=K2;QTH=Y;"}},
      {"<CALL:2>K1 <QTH:2>AB<EOR><CALL:2>K2 <QTH:2>ABC<EOR>",
       R{"refused: record 2 at 36: the data of field QTH does not end where its length says"}},
      {held, R{"CALL=K1;QTH=TOWN;CNTY=MS,Hinds;"}},
      // A name that is another's bytes but past its sixteenth; a name missing; a tag that does
      // not end after its length.
      {"<" + name23 + ":1>x <EOR><" + other23 + ":1>y <EOR>",
       R{"refused: record 2 at 34: a malformed tag <" + std::string(20, 'A')}},
      {"<CALL:2>K1 <:1>x <EOR>", R{"refused: record 1 at 11: a tag without a name"}},
      {"<CALL:2>K1\t<QTH:1>X\v<CNTY:1>Y\f<EOR>", R{"CALL=K1;QTH=X;CNTY=Y;"}},  // other blanks end data
      {"<CALL:2x> <EOR>", R{"refused: record 1 at 0: a malformed tag <CALL"}},
      // Data that ends where the block does: what follows it is in the next block.
      {std::string(65536 - 11, ' ') + "<QTH:4>TOWN <EOR>", R{"QTH=TOWN;"}},
      {std::string(65536 - 11, ' ') + "<QTH:4>TOWNX <EOR>",
       R{"refused: record 1 at 65525: the data of field QTH does not end where its length says"}},
      // A record of more than 1 MiB in short fields, each read in place.
      {"<CALL:2>K1<EOR>" + many + "<EOR>", R{"refused: record 2 at 15: a record of more than 1 MiB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_EQ(Streamed(c.text, c.text.size() + 1), c.records);
    EXPECT_EQ(Streamed(c.text, 1), c.records);
  }
  // Many records in pieces of a few of them: records read in place between ones held.
  std::string text;
  R records;
  for (int i = 0; i < 2000; ++i) {
    const std::string call = "K" + std::to_string(i);
    text += "<CALL:" + std::to_string(call.size()) + ">" + call + " <QTH:4>TOWN <CNTY:8>MS,Hinds <EOR>\n";
    records.push_back("CALL=" + call + ";QTH=TOWN;CNTY=MS,Hinds;");
  }
  for (const std::size_t piece : {std::size_t{97}, std::size_t{4096}, text.size()}) EXPECT_EQ(Streamed(text, piece), records);
  // A figure read in place that ends where the last, short block does, the block before
  // holding a tag's end and a blank just there: nothing past a block's end is read as the tag's.
  const std::string stale = "<Q:15>abcdefg>ijkl mn <EOR>" + std::string(5, ' ');
  EXPECT_EQ(Streamed(stale + "<A:1>x <QTH:4", stale.size()),
            R{"refused: record 2 at 39: the file ends inside a tag"});
  // Data read in place that ends where a short block does, the block before holding a blank
  // just there: what follows it is the next block's to tell.
  const std::string blank = "<Q:15>abcdefg ijkl mn <EOR>" + std::string(5, ' ');
  const std::string cut = blank + "<A:1>x <Q:1>aX <EOR>";
  Cuts cuts(cut, {blank.size(), 13});
  EXPECT_EQ(Streamed(cuts), R{"refused: record 2 at 39: the data of field Q does not end where its length says"});
}

// A length is bytes wherever that ends the data cleanly; else characters, when that does.
TEST(AdifReader, LengthsInCharactersWhereOnlyThatEndsTheData) {
  const struct {
    std::string text;
    std::string data;  // of the first field; empty: refused
    bool characters;
  } cases[] = {
      {"<CNTY:11>NM,Do\xc3\xb1" "a Ana <EOR>", "NM,Do\xc3\xb1" "a Ana", true},   // bytes end at 'a'
      {"<CALL:2>K\xc3\xb1<EOR>", "K\xc3\xb1", true},                  // bytes end inside the letter
      {"<QTH:5>Do\xc3\xb1" "a\r\n<EOR>", "Do\xc3\xb1" "a", false},     // bytes end it: bytes
      {"<QTH:4>Do\xf1" "a <EOR>", "Do\xf1" "a", false},               // Latin-1, counted right
      {"<QTH:3>\xe2\x82\xac\t<EOR>", "\xe2\x82\xac", false},           // a tab ends it
      {"<CALL:2>K1X<EOR>", "", false},                                 // neither way
      {"<CNTY:10>NM,Do\xc3\xb1" "a Ana <EOR>", "", false},             // characters end at 'n'
      {"<CALL:2>\xff\xfeX<EOR>", "", false},                          // no UTF-8 to count
      {"<CALL:2>K\xc3<EOR>", "K\xc3", false},                          // bytes, though no UTF-8
      {"<CALL:3>K\xc3<EOR>", "", false},                               // a letter cut by the tag
      {"<CALL:2>K\xe0\x80\x80<EOR>", "", false},                       // an overlong form
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const AdifFile file = ReadAdif(c.text);
    if (c.data.empty()) {
      ASSERT_TRUE(file.error);
      EXPECT_EQ(file.error->offset, 0u);
      EXPECT_EQ(file.error->message.substr(0, 18), "the data of field ");
      EXPECT_TRUE(file.error->message.ends_with(" does not end where its length says"));
      continue;
    }
    ASSERT_FALSE(file.error) << file.error->message;
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].fields[0].data, c.data);
    EXPECT_EQ(file.characterLengths, c.characters);
  }
}

// Memory stays bounded whatever a record holds: long data is read past, not kept; a record
// of more than 1 MiB or a tag name of more than 1,024 characters refuses the file.
TEST(AdifReader, BoundsWhatOneRecordHolds) {
  const std::string notes(kAdifDataHeld + 1000, 'n');
  const AdifFile file = ReadAdif("<NOTES:" + std::to_string(notes.size()) + ">" + notes + " <CALL:2>K1<EOR>");
  ASSERT_FALSE(file.error) << file.error->message;
  ASSERT_EQ(file.records.size(), 1u);
  EXPECT_EQ(file.records[0].fields[0].data, notes.substr(0, kAdifDataHeld));
  EXPECT_EQ(file.records[0].Get("CALL"), std::optional<std::string_view>("K1"));

  std::string big = "<CALL:2>K1<EOR>";
  while (big.size() < 2 * kAdifRecordHeld) big += "<NOTES:" + std::to_string(notes.size()) + ">" + notes + "\n";
  big += "<EOR>";
  const AdifFile refused = ReadAdif(big);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->record, 2u);
  EXPECT_EQ(refused.error->offset, 15u);
  EXPECT_EQ(refused.error->message, "a record of more than 1 MiB");

  const AdifFile named = ReadAdif("<" + std::string(kAdifNameLength + 1, 'N') + ":1>x<EOR>");
  ASSERT_TRUE(named.error);
  EXPECT_EQ(named.error->message, "a tag name of more than 1,024 characters");
  EXPECT_FALSE(ReadAdif("<" + std::string(kAdifNameLength, 'N') + ":1>x<EOR>").error);
}

class Failing final : public AdifInput {
 public:
  ssize_t Read(char*, std::size_t) override {
    errno = EIO;
    return -1;
  }
};

TEST(AdifReader, AnInputThatFailsIsNoEnd) {
  Failing input;
  AdifReader reader(input);
  AdifRecord record;
  EXPECT_EQ(reader.Next(record), AdifStep::InputFailed);
  EXPECT_EQ(reader.InputError(), EIO);
  EXPECT_EQ(reader.Next(record), AdifStep::InputFailed);
}

}  // namespace
}  // namespace countylog
