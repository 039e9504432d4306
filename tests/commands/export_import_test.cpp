// `countylog export` and `countylog import` on the built program: the ADIF and CSV written,
// the round trip back to the same records, and files as other programs write them.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command_run.h"
#include "commands/adif/adif_reader.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// The export's lines after its CREATED_TIMESTAMP, which changes from run to run.
std::string WithoutTimestamp(const std::string& adif) {
  // The tag's length 15 is eight digits, a blank and six digits, so the pattern matches one
  // well-formed stamp and nothing looser. The replacement keeps the tag with T as its text, which
  // lets the caller compare the rest byte for byte; a stamp of another shape stays as it is and
  // fails that comparison.
  return std::regex_replace(adif, std::regex("<CREATED_TIMESTAMP:15>[0-9]{8} [0-9]{6}"),
                            "<CREATED_TIMESTAMP:15>T");
}

// Six records, chosen so that the conversions and the warnings each get a known count. The ADIF,
// the warnings and the CSV are compared whole, so a changed order, a dropped blank or an extra
// warning fails the test too.
TEST(Export, WritesAdifRecordsInFileOrderWithWarnings) {
  TempDirectory dir;
  // DADE comes out as Miami-Dade, usb as SSB with SUBMODE USB, FT4 as MFSK with SUBMODE FT4, and
  // RTT as RTTY. The city literal is split after \x82 because a hex escape takes as many hex
  // digits as follow, and the A of AL is one.
  WriteBytes(dir / "COU.DAT",
             Record("JACKSON-MS", "W5XYZ", "JACKSON", 40, "SSB") +
                 Record("DADE-FL", "K4AB", "MIAMI", 20, "usb") +
                 Record("JUNEAU-AK", "KL7A", "", 2, "FT4") +
                 Record("HONOLULU-HI", "KH6B", "MONTR\x82" "AL", 17, "RTT") +
                 Record("RICHMOND CITY-VA", "W4C", "", 7, "PSK") +
                 Record("JAKSON-MS", "N0X", "", 0, ""));
  const CommandResult r = RunCommand(dir.Path(), {"export"});
  // ASSERT ends the test here when the command fails, so the long comparisons below do not bury
  // the message in r.err.
  ASSERT_EQ(r.status, 0) << r.err;
  // The standard fields hold the translated values and the APP_COUNTYLOG_ fields the stored ones,
  // with lengths counted after escaping. MONTR, one byte 0x82 and AL give QTH:8 with '?' for the
  // byte, but APP_COUNTYLOG_CITY:11, as the escape \x82 takes four characters. A blank field gets
  // no tag at all.
  EXPECT_EQ(WithoutTimestamp(r.out),
            "countylog ADIF export\n"
            "<ADIF_VER:5>3.1.6 <PROGRAMID:9>countylog <PROGRAMVERSION:5>1.0.0 "
            "<CREATED_TIMESTAMP:15>T <EOH>\n"
            "<CALL:5>W5XYZ <QTH:7>JACKSON <STATE:2>MS <CNTY:10>MS,Jackson <DXCC:3>291 <BAND:3>40m "
            "<MODE:3>SSB <APP_COUNTYLOG_COUNTY:10>JACKSON-MS <APP_COUNTYLOG_CALL:5>W5XYZ "
            "<APP_COUNTYLOG_CITY:7>JACKSON <APP_COUNTYLOG_BAND:2>40 <APP_COUNTYLOG_MODE:3>SSB <EOR>\n"
            "<CALL:4>K4AB <QTH:5>MIAMI <STATE:2>FL <CNTY:13>FL,Miami-Dade <DXCC:3>291 <BAND:3>20m "
            "<MODE:3>SSB <SUBMODE:3>USB <APP_COUNTYLOG_COUNTY:7>DADE-FL <APP_COUNTYLOG_CALL:4>K4AB "
            "<APP_COUNTYLOG_CITY:5>MIAMI <APP_COUNTYLOG_BAND:2>20 <APP_COUNTYLOG_MODE:3>usb <EOR>\n"
            "<CALL:4>KL7A <STATE:2>AK <CNTY:9>AK,Juneau <DXCC:1>6 <BAND:2>2m <MODE:4>MFSK "
            "<SUBMODE:3>FT4 <APP_COUNTYLOG_COUNTY:9>JUNEAU-AK <APP_COUNTYLOG_CALL:4>KL7A "
            "<APP_COUNTYLOG_BAND:1>2 <APP_COUNTYLOG_MODE:3>FT4 <EOR>\n"
            "<CALL:4>KH6B <QTH:8>MONTR?AL <STATE:2>HI <CNTY:11>HI,Honolulu <DXCC:3>110 "
            "<BAND:3>17m <MODE:4>RTTY <APP_COUNTYLOG_COUNTY:11>HONOLULU-HI <APP_COUNTYLOG_CALL:4>KH6B "
            "<APP_COUNTYLOG_CITY:11>MONTR\\x82AL <APP_COUNTYLOG_BAND:2>17 <APP_COUNTYLOG_MODE:3>RTT "
            "<EOR>\n"
            "<CALL:3>W4C <STATE:2>VA <CNTY:16>VA,Richmond City <DXCC:3>291 <MODE:3>PSK "
            "<APP_COUNTYLOG_COUNTY:16>RICHMOND CITY-VA <APP_COUNTYLOG_CALL:3>W4C "
            "<APP_COUNTYLOG_BAND:1>7 <APP_COUNTYLOG_MODE:3>PSK <EOR>\n"
            "<CALL:3>N0X <STATE:2>MS <DXCC:3>291 <APP_COUNTYLOG_COUNTY:9>JAKSON-MS "
            "<APP_COUNTYLOG_CALL:3>N0X <APP_COUNTYLOG_BAND:1>0 <EOR>\n");
  // The counts follow from the six records: bands 7 and 0 make the 2 without BAND, the blank mode
  // of N0X is the 1 without MODE, JAKSON-MS is the 1 without CNTY, and the 0x82 in MONTR AL is the
  // 1 replaced byte. Exporting with warnings still exits with 0.
  EXPECT_EQ(r.err,
            "countylog export: warning: the log holds no date or time: this file cannot be "
            "uploaded for confirmation as it stands\n"
            "countylog export: warning: 2 records have a band that is no ADIF band: no BAND "
            "written\n"
            "countylog export: warning: 1 record has a mode that is no ADIF mode: no MODE "
            "written\n"
            "countylog export: warning: 1 record has a county not on the award's list: no CNTY "
            "written (STATE and DXCC where the state is known)\n"
            "countylog export: warning: 1 byte outside ASCII 32 to 126 written as '?' in CALL and "
            "QTH (the APP_COUNTYLOG_ fields carry them exactly)\n");

  // CSV keeps band and mode as stored, so usb stays in lower case and 7 stays 7, and turns the
  // log's 0x82 into UTF-8. The award's view comes in the last columns: Juneau counts for the First
  // Judicial District. JAKSON-MS gets no state here, though the ADIF export gives it STATE MS.
  // With -o nothing goes to standard output.
  const CommandResult csv = RunCommand(dir.Path(), {"export", "--format", "csv", "-o", "log.csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out, "");
  EXPECT_EQ(ReadBytes(dir / "log.csv"),
            "county,callsign,city,band,mode,state,award_county,award\r\n"
            "JACKSON-MS,W5XYZ,JACKSON,40,SSB,MS,Jackson,county\r\n"
            "DADE-FL,K4AB,MIAMI,20,usb,FL,Miami-Dade,county\r\n"
            "JUNEAU-AK,KL7A,,2,FT4,AK,First Judicial District,county\r\n"
            "HONOLULU-HI,KH6B,MONTR\xc3\xa9" "AL,17,RTT,HI,Honolulu,county\r\n"
            "RICHMOND CITY-VA,W4C,,7,PSK,VA,Richmond City,independent-city\r\n"
            "JAKSON-MS,N0X,,0,,,,unmatched\r\n");

  // The parent directory does not exist, so the output cannot be opened: the command must exit
  // with 1 and name the path along with the system's reason.
  const CommandResult unwritable = RunCommand(dir.Path(), {"export", "-o", "no/such/dir"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("countylog export: no/such/dir: No such file or directory"),
            std::string::npos);
}

// What export says of where each record was: ADIF's own Alaska codes only, no-target places
// by name, the state of a text whose county is unknown.
TEST(Export, WritesEachPlaceAsFarAsItIsKnownAndOnlyCurrentAlaskaCodes) {
  // One record is written for each row, and the checks find it by its position, so the order of
  // the rows does not matter but their number does. Of these rows six count in the Alaska warning
  // tested at the end: the three JD texts, PRINCE WALES KETCHIKAN, BARROW and KUSKOKWIM. Adding
  // another of that kind means raising that number.
  const struct {
    const char* text;
    const char* state;  // "" for none
    const char* cnty;   // "" for none, "*" for not looked at
    const char* dxcc;
    const char* line = "";  // USACA_COUNTIES; "" for none
  } cases[] = {
      {"HAINES-AK", "AK", "AK,Haines", "6"},
      {"WADE HAMPTON-AK", "AK", "AK,Kusilvak", "6"},
      {"KUSILVAK CENSUS AREA-AK", "AK", "AK,Kusilvak", "6"},
      {"CHUGACH-AK", "AK", "AK,Valdez-Cordova", "6"},
      {"COPPER RIVER-AK", "AK", "AK,Valdez-Cordova", "6"},
      {"VALDEZ CORDOVA-AK", "AK", "AK,Valdez-Cordova", "6"},
      {"matanuska susitna-ak", "AK", "AK,Matanuska-Susitna", "6"},
      {"KODIAK ISLAND BOROUGH-AK", "AK", "AK,Kodiak Island", "6"},
      {"FIRST JD-AK", "AK", "", "6"},
      {"SECOND JD (NW)-AK", "AK", "", "6"},
      {"third jd-ak", "AK", "", "6"},
      {"PRINCE WALES KETCHIKAN-AK", "AK", "", "6"},
      {"BARROW-AK", "AK", "", "6"},
      {"KUSKOKWIM-AK", "AK", "", "6"},
      {"NORFOLK CITY-VA", "VA", "VA,Norfolk City", "291"},
      {"CARSON CITY-NV", "NV", "NV,Carson City", "291"},
      {"NOWHERE-MS", "MS", "", "291"},
      {"NOWHERE-HI", "HI", "", "110"},
      {"JACKSON CO-MS", "MS", "*", "291"},
      {"NO STATE", "", "", ""},
      // A county line: CNTY of its first county, USACA_COUNTIES of both, when they adjoin.
      {"JACKSON/HARRISON-MS", "MS", "MS,Jackson", "291", "MS,Jackson:MS,Harrison"},
      {"JACKSON-MS/MOBILE-AL", "MS", "MS,Jackson", "291", "MS,Jackson:AL,Mobile"},
      {"MOBILE-AL/JACKSON-MS", "AL", "AL,Mobile", "291", "AL,Mobile:MS,Jackson"},
      {"HINDS/MOBILE-MS", "MS", "", "291"},
  };
  // Every current ADIF code of Alaska, typed as a hunter would.
  const char* codes[] = {
      "Haines", "Hoonah-Angoon", "Juneau", "Ketchikan Gateway", "Petersburg",
      "Prince of Wales-Hyder", "Sitka", "Skagway", "Wales-Hyder", "Wrangell", "Yakutat",
      "Kusilvak", "Nome", "North Slope", "Northwest Arctic", "Aleutians East", "Aleutians West",
      "Anchorage", "Bristol Bay", "Dillingham", "Kenai Peninsula", "Kodiak Island",
      "Lake and Peninsula", "Matanuska-Susitna", "Pribilof Islands", "Valdez-Cordova", "Bethel",
      "Denali", "Fairbanks", "Fairbanks North Star", "Saint Matthew Island",
      "Southeast Fairbanks", "Yukon-Koyukuk"};
  // The cast to unsigned char comes first because std::toupper is undefined for a negative value
  // other than EOF, which a plain char past ASCII can be.
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  TempDirectory dir;
  // The rows of cases come first and the codes after them, in one log and one export. The loops
  // below rely on this order to pair a record with what is expected of it.
  std::string log;
  for (const auto& c : cases) log += Record(c.text, "K1A", "", 20, "CW");
  for (const char* code : codes) log += Record(upper(code) + "-AK", "K1A", "", 20, "CW");
  WriteBytes(dir / "COU.DAT", log);
  const CommandResult r = RunCommand(dir.Path(), {"export"});
  ASSERT_EQ(r.status, 0) << r.err;
  const AdifFile adif = ReadAdif(r.out);
  ASSERT_FALSE(adif.error);
  // Checked before any indexing: a lost or doubled record would shift the ones after it, and the
  // loops would read the wrong record or run past the end.
  ASSERT_EQ(adif.records.size(), std::size(cases) + std::size(codes));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const AdifRecord& record = adif.records[i];
    SCOPED_TRACE(cases[i].text);
    // value_or turns an absent field into "", so the empty strings in the table mean that no such
    // field, or an empty one, was written.
    EXPECT_EQ(record.Get("STATE").value_or(""), cases[i].state);
    EXPECT_EQ(record.Get("DXCC").value_or(""), cases[i].dxcc);
    // The string_view makes this a comparison of text; == between two const char pointers would
    // compare addresses.
    if (std::string_view(cases[i].cnty) != "*") {
      EXPECT_EQ(record.Get("CNTY").value_or(""), cases[i].cnty);
    }
    EXPECT_EQ(record.Get("USACA_COUNTIES").value_or(""), cases[i].line);
  }
  // The log holds the names in upper case, and the export must give back ADIF's own spelling.
  // PRINCE OF WALES-HYDER-AK has to become "AK,Prince of Wales-Hyder", which means looking the
  // name up, since upper case alone does not tell that "of" is small.
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    const std::string code = codes[i];
    EXPECT_EQ(adif.records[std::size(cases) + i].Get("CNTY").value_or(""), "AK," + code);
  }
  EXPECT_NE(r.err.find("warning: 6 Alaska records name a judicial district or former borough "
                       "that has no current ADIF code: no CNTY written\n"),
            std::string::npos)
      << r.err;
}

// `export` of a log of these bytes.
CommandResult ExportOf(const std::string& log) {
  // The result is returned unchecked, so a caller must assert the status before it reads the
  // output.
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", log);
  return RunCommand(dir.Path(), {"export"});
}

// The ADIF's record lines, after its header.
std::vector<std::string> RecordLines(const std::string& adif) {
  std::vector<std::string> lines;
  // The 6 is the length of "<EOH>\n", so reading begins at the first record. The text must contain
  // that header end, because the start is computed from where it is found. getline drops the
  // newlines, which lets a caller test every character left in a line for being printable.
  std::istringstream in(adif.substr(adif.find("<EOH>\n") + 6));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every byte outside 32 to 126, DEL too, in whichever field it stands: replaced (in CALL and
// QTH counted in one warning), never written raw.
TEST(Export, EveryByteOutsidePrintableAsciiIsReplaced) {
  // The rows put a byte to be replaced inside a call, inside a city and at a city's end, and in
  // the county and mode. They also hold '~', which is 126 and the last byte kept. LEE\x7F-FL is 7
  // bytes in the log and 10 characters escaped, hence the length 10.
  const struct {
    std::string record;
    std::string fields;
  } cases[] = {
      {Record("LEE-FL", "K4\x7F" "A", "TAM\x7F" "PA", 20, "CW"), "<CALL:4>K4?A <QTH:6>TAM?PA "},
      // The stored fields carry it exactly, escaped.
      {Record("LEE\x7F-FL", "K4A", "", 20, "C\x7F"),
       "<APP_COUNTYLOG_COUNTY:10>LEE\\x7F-FL <APP_COUNTYLOG_CALL:3>K4A <APP_COUNTYLOG_BAND:2>20 "
       "<APP_COUNTYLOG_MODE:5>C\\x7F "},
      {Record("LEE-FL", "K4A", "A~B\x1F", 20, "CW"), "<QTH:4>A~B? "},
  };
  std::string log;
  for (const auto& c : cases) log += c.record;
  const CommandResult r = ExportOf(log);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = RecordLines(r.out);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The first check looks for the expected fields anywhere in the line, so tags not named in the
    // table do not matter; the second covers the whole line, those tags included.
    EXPECT_NE(lines[i].find(cases[i].fields), std::string::npos) << lines[i];
    for (const char c : lines[i]) EXPECT_TRUE(c >= 32 && c <= 126) << lines[i];
  }
  // The 3 are the DEL in K4A, the DEL in TAMPA and the 0x1F after A~B. The two DELs in the county
  // and mode of the second row are not counted, since the warning speaks of CALL and QTH.
  EXPECT_NE(r.err.find("countylog export: warning: 3 bytes outside ASCII 32 to 126 written as "
                       "'?' in CALL and QTH"),
            std::string::npos)
      << r.err;
}

// A backslash is printable: CALL and QTH keep it, the exact fields double it.
TEST(Export, ABackslashStaysInCallAndQthAndIsDoubledInTheExactFields) {
  TempDirectory dir;
  // The call is the four characters K4\A and the city the four of a blank and W\X. QTH loses the
  // blank and has length 3, while the exact city keeps it and doubles the backslash, giving 5. The
  // expected literals look longer because C++ needs its own doubling on top.
  WriteBytes(dir / "COU.DAT", Record("LEE-FL", "K4\\A", " W\\X", 20, "CW"));
  const CommandResult r = RunCommand(dir.Path(), {"export"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("<CALL:4>K4\\A <QTH:3>W\\X "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<APP_COUNTYLOG_CALL:5>K4\\\\A <APP_COUNTYLOG_CITY:5> W\\\\X "), std::string::npos) << r.out;
}

// CALL and QTH without the blanks around them, the exact fields with those before: fields of
// every length up to their widths, blanks before them of up to and past a word.
TEST(Export, CallAndCityOfEveryLengthAndLeadingBlanks) {
  // The rows reach the full widths, 8 for a call and 20 for a city, and go up to ten blanks before
  // a text. TEN after ten blanks is QTH:3 but APP_COUNTYLOG_CITY:13. The names in none are
  // searched for as bare text, so CALL also rules out APP_COUNTYLOG_CALL.
  const struct {
    std::string call, city;
    std::vector<std::string> fields;  // each in the record's line
    std::vector<std::string> none;    // none in it
  } cases[] = {
      {"K4A", " W1AW", {"<CALL:3>K4A <QTH:4>W1AW ", "<APP_COUNTYLOG_CITY:5> W1AW "}, {}},
      {"KA1ABCDE", "SAN ANTONE", {"<CALL:8>KA1ABCDE <QTH:10>SAN ANTONE ", "<APP_COUNTYLOG_CALL:8>KA1ABCDE "}, {}},
      {"  W9", "ABCDEFGHIJKLMNOPQRST", {"<CALL:2>W9 <QTH:20>ABCDEFGHIJKLMNOPQRST ", "<APP_COUNTYLOG_CALL:4>  W9 "}, {}},
      {"", "          TEN", {"<QTH:3>TEN ", "<APP_COUNTYLOG_CITY:13>          TEN "}, {"CALL"}},
      {"N0X", "", {"<CALL:3>N0X <STATE:"}, {"QTH", "CITY"}},
  };
  std::string log;
  for (const auto& c : cases) log += Record("LEE-FL", c.call, c.city, 20, "CW");
  const CommandResult r = ExportOf(log);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = RecordLines(r.out);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& field : cases[i].fields) EXPECT_NE(lines[i].find(field), std::string::npos) << lines[i];
    for (const std::string& name : cases[i].none) EXPECT_EQ(lines[i].find(name), std::string::npos) << lines[i];
  }
}

// Every band and mode form, counties of every kind, fields filled to their widths.
std::string VariedLog(int records, unsigned seed) {
  // Static, so the county list is loaded once however often the function is called.
  static const CountyList list = CountyList::LoadDefault();
  const char* modes[] = {"SSB", "USB", "lsb", "CW", "AM", "FM", "FT8", "RTT", "FT4", "PSK", "", "X"};
  // Besides real bands there are figures that are no band, and both ends of the signed 16-bit
  // range, 32767 and -32768, which must survive the round trip although they get no BAND.
  const int bands[] = {160, 80, 40, 20, 15, 10, 6, 2, 7, 0, -1, 32767, -32768, 2190, -70, -125, -3};
  // Texts that are hard to carry: counties off the list, one of exactly 25 characters that fills
  // the field, one with leading blanks, and one with a quote and a comma.
  const char* others[] = {"JAKSON-MS", "RICHMOND CITY-VA", "WADE HAMPTON-AK", "no state",
                          "ST JOHN THE BAPTIST PARIS", "  LEADING-BLANKS", "A\"QUOTE,COMMA-TX"};
  // The generator is seeded from the argument, so a failing log can be made again by the same
  // build.
  std::mt19937 random(seed);
  std::string log;
  for (int i = 0; i < records; ++i) {
    // One record in five takes an awkward text, and the others take a listed county in the form
    // the log stores.
    std::string county = i % 5 == 4 ? others[random() % std::size(others)]
                                    : StoredForm(list.Counties()[random() % list.Counties().size()]);
    const std::string call = std::string("W") + std::to_string(random() % 10000000);  // up to 8
    // Every seventh city is exactly 20 characters long, so that a full field, with no blank to end
    // it, is followed directly by the next one.
    const std::string city = i % 7 == 0 ? "TWENTY CHARACTERS XY" : "TOWN " + std::to_string(i);
    log += Record(county, call, city, bands[random() % std::size(bands)],
                  modes[random() % std::size(modes)]);
  }
  return log;
}

// The log contains counties off the list and bands such as 7 that get no BAND or CNTY in the ADIF.
// Equal bytes after the import therefore mean that it restored them from the APP_COUNTYLOG_ fields
// and not from the standard ones.
TEST(ExportImport, TheRoundTripGivesBackTheSameRecords) {
  TempDirectory from, to;
  const std::string log = VariedLog(2000, 11);
  WriteBytes(from / "COU.DAT", log);
  const CommandResult exported = RunCommand(from.Path(), {"export", "-o", "log.adi"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const CommandResult imported = RunCommand(to.Path(), {"import", (from / "log.adi").string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Added 2,000 records from 2,000 ADIF records.\n");
  // No notes are expected even for the odd counties and bands: a field restored exactly has
  // nothing cut or turned into 0 to report.
  EXPECT_EQ(imported.err, "");
  // A plain truth check in place of EXPECT_EQ, since a failure would otherwise print two logs of
  // 2,000 records at 58 bytes, or 116,000 bytes each.
  EXPECT_TRUE(ReadBytes(to / "COU.DAT") == log) << "the imported log differs";

  // The same from standard input, and a CSV that a spreadsheet reads back field for field.
  TempDirectory piped;
  const CommandResult fromStdin =
      RunCommand(piped.Path(), {"import", "-"}, ReadBytes(from / "log.adi"));
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_TRUE(ReadBytes(piped / "COU.DAT") == log);
}

// Every byte value in every field, and bands at both ends, come back exactly.
TEST(ExportImport, TheRoundTripKeepsEveryByteOfEveryField) {
  std::string log;
  // At a fixed place j the sum runs through all 256 values as k goes from 0 to 255, so each place
  // in the record meets each byte value, apart from those blanked just below. At j = 1 the bytes
  // start at 31 and, for k = 255, wrap from 286 to 30. The step of 31 keeps neighbouring bytes
  // different.
  for (int k = 0; k < 256; ++k) {
    std::string record(58, ' ');
    for (std::size_t j = 0; j < 58; ++j) record[j] = static_cast<char>((k + 31 * j) & 0xFF);
    // The record is 58 bytes: the county takes the first 25, call and city the next 8 and 20, and
    // band and mode the last 5. A foreign ADIF record without a county is skipped, but the export
    // of this one must come back, as the count of 256 below demands.
    if (k == 1) record.replace(0, 25, std::string(25, ' '));  // a blank county
    if (k == 2) record.replace(25, 28, std::string(28, ' '));  // no call or city
    log += record;
  }
  TempDirectory from, to;
  WriteBytes(from / "COU.DAT", log);
  const CommandResult exported = RunCommand(from.Path(), {"export", "-o", "log.adi"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const CommandResult imported = RunCommand(to.Path(), {"import", (from / "log.adi").string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Added 256 records from 256 ADIF records.\n");
  const std::string back = ReadBytes(to / "COU.DAT");
  ASSERT_EQ(back.size(), log.size());
  // Compared record by record so that a failure names the record, counted from 1, and prints 58
  // bytes. The sizes were asserted equal first, which keeps every substr inside the text.
  for (std::size_t i = 0; i < log.size(); i += 58) {
    EXPECT_EQ(back.substr(i, 58), log.substr(i, 58)) << "record " << i / 58 + 1;
  }
}

// A file with what other programs may do: header text holding a '<', tag names in any case, a type
// letter after the length, CRLF, and text between records. Lengths count bytes, so the accented
// QTH of eight letters is 9. SUBMODE wins over MODE, and a CNTY without its state takes it from
// STATE, in either case.
TEST(Import, ReadsAFileAsAnotherProgramWritesIt) {
  TempDirectory dir;
  const std::string file =
      "Generated by OtherLog 5.2 <for the club>\r\n"
      "<adif_ver:5>3.1.4\r\n<programid:8>OtherLog\r\n<EOH>\r\n\r\n"
      "<call:5>K1ABC <qso_date:8:d>20240101 <time_on:4:t>1200 <band:3:e>20M <mode:3>SSB "
      "<submode:3>USB\r\n<state:2:e>MA <cnty:11:e>MA,Franklin <qth:10>Greenfield <EOR>\r\n"
      "some text between records\r\n"
      "<CALL:4>W1AW <BAND:3>40m <Mode:4>RTTY <USACA_COUNTIES:24>MA,Franklin:MA,Hampshire <eor>\r\n"
      "<Call:6>N0CALL <Band:4>70cm <Mode:2>FM <Cnty:9>CO,Denver <eor>\r\n"
      "<CALL:10>VE3/K1ABCD <BAND:2>6M <MODE:4>MFSK <SUBMODE:3>FT4 <CNTY:9>AK,Juneau "
      "<QTH:24>A very long city name xx <EOR>\r\n"
      "<CALL:4>K2AA <BAND:3>20m <MODE:2>CW <EOR>\r\n"
      "<CALL:4>K3BB <CNTY:7>Jackson <STATE:2>ms <MODE:6>OLIVIA <QTH:9>Montr\xc3\xa9" "al <EOR>\r\n"
      "<CALL:4>K4CC <BAND:4>160M <MODE:3>FT8 <CNTY:30>LA,St. John the Baptist Parish <EOR>\r\n";
  WriteBytes(dir / "other.adi", file);
  const CommandResult r = RunCommand(dir.Path(), {"import", "other.adi"});
  ASSERT_EQ(r.status, 0) << r.err;
  // W1AW has two counties in USACA_COUNTIES and so becomes two log records with the same contact
  // data. K2AA names no county and leaves none. The city's two UTF-8 bytes for e acute become the
  // single byte 0x82.
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"),
            Record("FRANKLIN-MA", "K1ABC", "Greenfield", 20, "USB") +
                Record("FRANKLIN-MA", "W1AW", "", 40, "RTT") +
                Record("HAMPSHIRE-MA", "W1AW", "", 40, "RTT") +
                Record("DENVER-CO", "N0CALL", "", -70, "FM") +
                Record("JUNEAU-AK", "VE3/K1AB", "A very long city nam", 6, "FT4") +
                Record("JACKSON-MS", "K3BB", "Montr\x82" "al", 0, "OLI") +
                Record("ST. JOHN THE BAPTIST-LA", "K4CC", "", 160, "FT8"));
  // The notes number the ADIF records and not the log's: VE3/K1ABCD is record 4 of the file but
  // fifth in the log, after the two made from W1AW.
  EXPECT_EQ(r.err,
            "countylog import: record 4: CALL cut to 8 characters: VE3/K1ABCD\n"
            "countylog import: record 4: QTH cut to 20 characters: A very long city name xx\n"
            "countylog import: record 6: MODE cut to 3 characters: OLIVIA\n"
            "countylog import: record 7: county ST. JOHN THE BAPTIST PARISH-LA stored as "
            "ST. JOHN THE BAPTIST-LA, which fits the field\n");
  // Seven in and seven out is a coincidence of one record skipped and one split in two. The county
  // put into a shorter form is not counted among the 3 cut fields, because it still names its
  // county.
  EXPECT_EQ(r.out,
            "Added 7 records from 7 ADIF records.\n"
            "Skipped: 1 without a county.\n"
            "Fields cut: 3 (listed above).\n");
}

// A letter past ASCII (or, in a stored field, an escape) wherever it stands in a short text,
// checked a word at a time: taken in the log's letters at every length.
TEST(Import, ShortTextsOfEveryLengthAreTakenInTheLogsLetters) {
  TempDirectory dir;
  std::string file;
  std::string log;
  const std::string letters = "ABCDEFGH";
  // The accented letter takes two bytes in the file and one in the log, so with three letters
  // before it the tag says 5 and the log stores 4. Running from 0 to 8 letters puts it at every
  // place in an eight-byte word and just past it.
  for (std::size_t before = 0; before <= 8; ++before) {
    const std::string qth = letters.substr(0, before) + "\xc3\xa9";  // e with an acute accent
    file += "<CALL:4>K5XY <CNTY:8>MS,Adams <QTH:" + std::to_string(qth.size()) + ">" + qth + " <EOR>\n";
    log += Record("ADAMS-MS", "K5XY", letters.substr(0, before) + "\x82", 0, "");
  }
  // The same for a stored field: two backslashes in the file are the escape of one in the log.
  // These records carry no CALL or CNTY, so the county and city come from the APP_COUNTYLOG_
  // fields alone.
  for (std::size_t before = 0; before <= 8; ++before) {
    const std::string city = letters.substr(0, before) + "\\\\";  // an escaped backslash
    file += "<APP_COUNTYLOG_COUNTY:8>ADAMS-MS <APP_COUNTYLOG_CITY:" + std::to_string(city.size()) +
            ">" + city + " <EOR>\n";
    log += Record("ADAMS-MS", "", letters.substr(0, before) + "\\", 0, "");
  }
  WriteBytes(dir / "in.adi", file);
  const CommandResult r = RunCommand(dir.Path(), {"import", "in.adi"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadBytes(dir / "COU.DAT") == log);
}

// Bands below a metre are centimetres, negative; a band without a figure keeps its contact.
TEST(ExportImport, EveryBandKeepsItsContactAndBandsBelowAMetreComeBackByName) {
  // A positive figure is metres and a negative one centimetres: 1.25m is 125 cm, stored as -125.
  // FREQ is in MHz, so 14.074 falls in 20m, and it is used when BAND is absent or empty. Bands
  // such as 6mm and 1.25cm are no whole number of centimetres and are stored as 0.
  const struct {
    std::string fields;
    int figure;
    std::string note;  // after "record N: "
  } cases[] = {
      {"<BAND:4>70cm", -70, ""},
      {"<BAND:4>23CM", -23, ""},
      {"<BAND:5>1.25m", -125, ""},
      {"<BAND:3>40M <FREQ:5>7.074", 40, ""},              // BAND wins over FREQ
      {"<FREQ:6>14.074", 20, ""},                          // no BAND: FREQ's band
      {"<BAND:0> <FREQ:7>432.100", -70, ""},
      {"<FREQ:3>222", -125, ""},
      {"<BAND:3>6mm", 0, "band 6mm has no figure in the log: stored as 0"},
      {"<BAND:6>1.25cm", 0, "band 1.25cm has no figure in the log: stored as 0"},
      {"<BAND:3>UHF", 0, "band UHF has no figure in the log: stored as 0"},
      {"<FREQ:5>47100", 0, "band 6mm (FREQ 47100) has no figure in the log: stored as 0"},
      {"<FREQ:3>3.0", 0, "FREQ 3.0 (in no ADIF band) has no figure in the log: stored as 0"},
      {"<CALL:3>K0Z", 0, ""},                              // no band at all: 0, nothing to say
  };
  TempDirectory dir;
  std::string file, log, notes;
  int zeroed = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    file += "<CNTY:8>MS,Adams " + cases[i].fields + " <EOR>\n";
    // The last row is the one with a CALL and no band, so its expected record differs from the
    // others in its call.
    log += Record("ADAMS-MS", i == std::size(cases) - 1 ? "K0Z" : "", "", cases[i].figure, "");
    // A note is expected just where a band was given but could not be stored. That makes five
    // here; the last row is stored as 0 as well but had no band to lose, so it is not in the
    // count.
    if (!cases[i].note.empty()) {
      notes += "countylog import: record " + std::to_string(i + 1) + ": " + cases[i].note + "\n";
      ++zeroed;
    }
  }
  WriteBytes(dir / "in.adi", file);
  const CommandResult r = RunCommand(dir.Path(), {"import", "in.adi"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, notes);
  // The 13 is the number of rows in the table and has to change with it, while the number of
  // zeroed bands is counted in the loop.
  EXPECT_EQ(r.out, "Added 13 records from 13 ADIF records.\nBands stored as 0: " +
                       std::to_string(zeroed) + " (listed above).\n");
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log);

  // Export and list read the figures back as ADIF's bands.
  const CommandResult exported = RunCommand(dir.Path(), {"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const AdifFile adif = ReadAdif(exported.out);
  ASSERT_FALSE(adif.error);
  ASSERT_EQ(adif.records.size(), std::size(cases));
  // These belong to the first seven rows, in order. The rows after them were stored as 0 and must
  // be exported without a BAND, which the loop reads as "none".
  const char* bands[] = {"70cm", "23cm", "1.25m", "40m", "20m", "70cm", "1.25m"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto band = adif.records[i].Get("BAND");
    EXPECT_EQ(band.value_or("none"), i < std::size(bands) ? bands[i] : "none") << i;
  }
  const CommandResult listed = RunCommand(dir.Path(), {"list"});
  // The band column is aligned on the right: 53 blanks and the four characters of 70cm end where
  // 52 blanks and the five of 1.25m do. Records 1 and 3 are the rows stored as -70 and -125.
  EXPECT_NE(listed.out.find("\n    1  ADAMS-MS" + std::string(53, ' ') + "70cm\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("\n    3  ADAMS-MS" + std::string(52, ' ') + "1.25m\n"),
            std::string::npos);
}

// An imported name in the log's own letters, and one too long for the field in its county's
// short form: every one credits its county, none is a cut text that credits nothing.
TEST(Import, StoresEachCountyInTheLogsFormAndOneTooLongInAFormThatFits) {
  // The field holds 25 characters with the state included. SAINT JOHN THE BAPTIST-LA is exactly 25
  // and stays as it is, while ST. JOHN THE BAPTIST PARISH-LA is 30 and loses PARISH. A county not
  // on the list has no shorter form to fall back on, so it is cut, and its state goes with the cut
  // part.
  const struct {
    std::string fields;
    std::string stored;
    std::string note;  // after "record N: ", "" for none
  } cases[] = {
      {"<CNTY:12>NM,Do\xC3\xB1" "a Ana", "DO\xA5" "A ANA-NM", ""},
      {"<CNTY:11>HI,Hawai\xCA\xBBi", "HAWAI'I-HI",
       "county stored as HAWAI'I-HI: a letter the log's code page lacks stands as its base letter"},
      {"<CNTY:26>AK,Valdez-Chitina-Whittier", "THIRD JD-AK",
       "county VALDEZ-CHITINA-WHITTIER-AK stored as THIRD JD-AK, which fits the field"},
      {"<CNTY:34>AK,Prince of Wales-Outer Ketchikan", "FIRST JD-AK",
       "county PRINCE OF WALES-OUTER KETCHIKAN-AK stored as FIRST JD-AK, which fits the field"},
      {"<STATE:2>la <CNTY:27>St. John the Baptist Parish", "ST. JOHN THE BAPTIST-LA",
       "county ST. JOHN THE BAPTIST PARISH-LA stored as ST. JOHN THE BAPTIST-LA, which fits the "
       "field"},
      {"<CNTY:25>LA,Saint John the Baptist", "SAINT JOHN THE BAPTIST-LA", ""},  // it fits
      {"<CNTY:32>TX,A County Nobody Ever Heard Of", "A COUNTY NOBODY EVER HEAR",
       "county cut to 25 characters: A COUNTY NOBODY EVER HEARD OF-TX"},
  };
  TempDirectory dir;
  std::string file, log, notes;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    file += cases[i].fields + " <EOR>\n";
    log += Record(cases[i].stored, "", "", 0, "");
    if (!cases[i].note.empty()) {
      notes += "countylog import: record " + std::to_string(i + 1) + ": " + cases[i].note + "\n";
    }
  }
  WriteBytes(dir / "in.adi", file);
  const CommandResult r = RunCommand(dir.Path(), {"import", "in.adi"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, notes);
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log);
  // All but the one the list does not know credit a county.
  const CommandResult progress = RunCommand(dir.Path(), {"progress", "--format", "csv"});
  // Seven records give 5 counties: the Texas text credits nothing, and the two Louisiana spellings
  // are one county. The others are Dona Ana, Hawaii and the Third and First Judicial Districts.
  EXPECT_NE(progress.out.find("award,,,5,3077"), std::string::npos) << progress.out;  // LA once
}

// A valid record stands before the broken one in each file, which shows that nothing is written
// until the whole file has been read. The offset in the message is where the broken record starts,
// here 36, right after the newline of the first, and not the place of the fault inside it.
TEST(Import, AMalformedOrTruncatedFileIsRefusedWhole) {
  const std::string good = "<CALL:4>K1AA <CNTY:8>MS,Adams <EOR>\n";  // 36 bytes
  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {good + "<CALL:4>K1AB <CNTY:8>MS,Adams", "record 2 at byte offset 36: the last record is "
                                               "not ended by <EOR>"},
      {good + "<CALL:40>K1AB<EOR>", "record 2 at byte offset 36: field CALL runs past the end "
                                    "of the file"},
      {good + "<CALL:x>K1AB<EOR>", "record 2 at byte offset 36: field CALL has no length"},
      {good + "<CALL>K1AB<EOR>", "record 2 at byte offset 36: field <CALL> has no length"},
      {good + "<CALL:4", "record 2 at byte offset 36: the file ends inside a tag"},
      {good + "<CALL:4 >", "record 2 at byte offset 36: a malformed tag <CALL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TempDirectory dir;
    const std::string log = Record("LEE-FL", "W4AA", "TAMPA", 15, "CW");
    WriteBytes(dir / "COU.DAT", log);
    WriteBytes(dir / "bad.adi", c.file);
    const CommandResult r = RunCommand(dir.Path(), {"import", "bad.adi"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "countylog import: bad.adi: refused, nothing imported: " + c.error + "\n");
    // The log already held a record, so this shows that a refusal neither adds to it nor rewrites
    // it.
    EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log);
  }
  // An input file that does not exist must fail without creating an empty log as a side effect.
  TempDirectory dir;
  const CommandResult missing = RunCommand(dir.Path(), {"import", "none.adi"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "countylog import: none.adi: No such file or directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "COU.DAT"));
}

// With --new-only a county counts as held when its text matches the same county on the list,
// whatever the spelling: JACKSON COUNTY-MS holds MS,Jackson. Counties added earlier in the same
// import count as well, so the second Adams is skipped. A text that matches no county is new by
// its wording.
TEST(Import, NewOnlyAndDryRun) {
  TempDirectory dir;
  const std::string log = Record("JACKSON COUNTY-MS", "W5A", "", 40, "CW");
  WriteBytes(dir / "COU.DAT", log);
  WriteBytes(dir / "in.adi",
             "<CNTY:10>MS,Jackson <CALL:3>K5A <EOR>"     // held, in another spelling
             "<CNTY:8>MS,Adams <CALL:3>K5B <EOR>"
             "<CNTY:8>MS,adams <CALL:3>K5C <EOR>"        // the one just added
             "<CNTY:9>MS,Jakson <CALL:3>K5D <EOR>");     // no county of the list, new text
  const std::string report =
      "Added 2 records from 4 ADIF records.\nSkipped: 2 already in the log.\n";
  // The dry run goes first because the real one changes the log: afterwards all four records would
  // be held already and the counts would no longer agree. The options stand after the file here
  // and before it below, so both orders are tried.
  const CommandResult dry = RunCommand(dir.Path(), {"import", "in.adi", "--new-only", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "Dry run, nothing written: would add 2 records from 4 ADIF records.\n"
                     "Skipped: 2 already in the log.\n");
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log);

  const CommandResult real = RunCommand(dir.Path(), {"import", "--new-only", "in.adi"});
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_EQ(real.out, report);
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"),
            log + Record("ADAMS-MS", "K5B", "", 0, "") + Record("JAKSON-MS", "K5D", "", 0, ""));

  // A dry run leaves no log behind where there was none.
  TempDirectory empty;
  WriteBytes(empty / "in.adi", "<CNTY:8>MS,Adams <EOR>");
  EXPECT_EQ(RunCommand(empty.Path(), {"import", "in.adi", "--dry-run"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(empty / "COU.DAT"));
}

// A county line whose first county the log holds: the next county takes the first's place.
TEST(Import, NewOnlyKeepsTheNewCountiesOfACountyLine) {
  // The check is made for each county and not for the ADIF record as a whole. Of the three, Adams
  // is skipped, and Hinds and Lee are added with the call K5E, so a single ADIF record gives both
  // an added and a skipped count.
  TempDirectory dir;
  const std::string log = Record("ADAMS-MS", "W5A", "", 40, "CW");
  WriteBytes(dir / "COU.DAT", log);
  WriteBytes(dir / "in.adi", "<USACA_COUNTIES:24>MS,Adams:MS,Hinds:MS,Lee <CALL:3>K5E <EOR>");
  const CommandResult r = RunCommand(dir.Path(), {"import", "--new-only", "in.adi"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added 2 records from 1 ADIF record.\nSkipped: 1 already in the log.\n");
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"),
            log + Record("HINDS-MS", "K5E", "", 0, "") + Record("LEE-MS", "K5E", "", 0, ""));
}

// The log ends at 32,767 records, the largest signed 16-bit number. From 32,765 there is room for
// two of the five, so K0 and K1 go in and three are left out. The status is 1 even though some
// were added, and a dry run reports the same counts with the same status.
TEST(Import, StopsAtTheLimitAndSaysHowManyWereLeftOut) {
  const std::string one = Record("LEE-FL", "W4AA", "TAMPA", 15, "CW");
  std::string file;
  for (int i = 0; i < 5; ++i) file += "<CNTY:8>MS,Adams <CALL:2>K" + std::to_string(i) + " <EOR>\n";
  const std::string added = Record("ADAMS-MS", "K0", "", 0, "") + Record("ADAMS-MS", "K1", "", 0, "");
  const struct {
    int records;  // in the log before
    bool dryRun;
    std::string out;
    std::string added;
  } cases[] = {
      {32765, false,
       "Added 2 records from 5 ADIF records.\n"
       "The log is full at 32,767 records: 3 records left out.\n",
       added},
      {32765, true,
       "Dry run, nothing written: would add 2 records from 5 ADIF records.\n"
       "The log is full at 32,767 records: 3 records left out.\n",
       ""},
      {32767, false,
       "Added 0 records from 5 ADIF records.\n"
       "The log is full at 32,767 records: 5 records left out.\n",
       ""},
      {32767, true,
       "Dry run, nothing written: would add 0 records from 5 ADIF records.\n"
       "The log is full at 32,767 records: 5 records left out.\n",
       ""},
  };
  // Each row gets its own directory and a log filled by repeating one record, about 1.9 million
  // bytes. The county in it is not the imported one, and --new-only is not given, so the limit
  // alone decides what is left out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    TempDirectory dir;
    std::string log;
    for (int i = 0; i < c.records; ++i) log += one;
    WriteBytes(dir / "COU.DAT", log);
    WriteBytes(dir / "in.adi", file);
    std::vector<std::string> arguments = {"import", "in.adi"};
    if (c.dryRun) arguments.push_back("--dry-run");
    const CommandResult r = RunCommand(dir.Path(), arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // The old records must still be there, unchanged, with the new ones after them. For the dry
    // runs and for the full log the added part is empty, so the same line proves that nothing was
    // written.
    EXPECT_TRUE(ReadBytes(dir / "COU.DAT") == log + c.added);
  }
}

}  // namespace
}  // namespace countylog::testing
