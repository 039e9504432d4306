#include "commands/export.h"

#include <charconv>
#include <unordered_map>

#include "commands/adif/adif_band.h"
#include "commands/adif/alaska_codes.h"
#include "commands/adif/exact_text.h"
#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_match.h"
#include "commands/record_text.h"
#include "commands/version.h"

namespace countylog {

namespace {

// ADIF strings are ASCII 32..126; any other byte becomes '?'.
std::string AdifText(std::string_view bytes, int& replaced) {
  std::string text(bytes);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126) {
      c = '?';
      ++replaced;
    }
  }
  return text;
}

void Field(std::string& out, std::string_view name, std::string_view data) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, data.size()).ptr;
  out += '<';
  out += name;
  out += ':';
  out.append(digits, static_cast<std::size_t>(end - digits));
  out += '>';
  out += data;
  out += ' ';
}

// A stored text as export reads it: one county or place, or a county line of two.
struct Reading {
  CountyMatch match;
  bool line = false;  // a county line: both counties below credited, the first as CNTY
  std::size_t counties[2] = {0, 0};
  int aliases[2] = {-1, -1};
};

// Matches by the stored text (as COU.FIX corrects it), once for each distinct text; a text
// naming two counties with '/' is read by the award's rules for county lines, given the
// counties' neighbours.
class Matcher {
 public:
  Matcher(const CountyList& list, const Adjacency* adjacency, const Corrections& corrections)
      : list_(list), adjacency_(adjacency), corrections_(corrections) {}
  const Reading& Match(const std::string& text) {
    auto it = cache_.find(text);
    if (it == cache_.end()) {
      const std::string* corrected = corrections_.CountyOf(text);
      const std::string& read = corrected ? *corrected : text;
      Reading reading;
      reading.match = MatchCounty(read, list_, Suggestions::Skipped);
      if (adjacency_ != nullptr && reading.match.kind == MatchKind::Unmatched &&
          read.find('/') != std::string::npos) {
        const TextReading line = ReadCountyText(read, list_, *adjacency_, Suggestions::Skipped);
        if (line.kind == TextReading::Kind::CountyLine) {
          reading.line = true;
          for (int i = 0; i < 2; ++i) {
            reading.counties[i] = line.counties[i];
            reading.aliases[i] = line.aliases[i];
          }
        }
      }
      it = cache_.emplace(text, std::move(reading)).first;
    }
    return it->second;
  }

 private:
  const CountyList& list_;
  const Adjacency* adjacency_;
  const Corrections& corrections_;
  std::unordered_map<std::string, Reading> cache_;
};

// A county's CNTY: "MS,Jackson", or an Alaska borough's current ADIF code; none for a county
// ADIF has no code for (an Alaska district).
std::optional<std::string> CntyOf(const County& county, int alias) {
  if (county.state != "AK") return county.state + "," + county.name;
  // ADIF checks Alaska's codes: only a current borough's, never a district's.
  if (const auto code = AdifAlaskaCode(alias >= 0 ? county.aliases[static_cast<std::size_t>(alias)] : "")) {
    return "AK," + *code;
  }
  return std::nullopt;
}

}  // namespace

int DxccOfState(std::string_view state) {
  if (state == "AK") return 6;
  if (state == "HI") return 110;
  return 291;
}

void ExportAdif(std::span<const CountyRecord> records, const CountyList& list,
                const Adjacency& adjacency, const Corrections& corrections,
                std::string_view timestamp, ExportCounts& counts, OutputBuffer& buffer) {
  std::string& out = buffer.Text();
  out += "countylog ADIF export\n";
  Field(out, "ADIF_VER", "3.1.6");
  Field(out, "PROGRAMID", "countylog");
  Field(out, "PROGRAMVERSION", kVersion);
  Field(out, "CREATED_TIMESTAMP", timestamp);
  out += "<EOH>\n";

  Matcher matcher(list, &adjacency, corrections);
  for (const CountyRecord& record : records) {
    ++counts.records;
    const std::string county = StoredCounty(record);
    const std::string call = Trimmed(record.callsign);
    const std::string city = Trimmed(record.city);
    const std::string mode = Trimmed(record.mode);
    if (!call.empty()) Field(out, "CALL", AdifText(call, counts.replaced));
    if (!city.empty()) Field(out, "QTH", AdifText(city, counts.replaced));

    const Reading& reading = matcher.Match(county);
    const CountyMatch& match = reading.match;
    if (reading.line) {
      // A county line: the first county as the contact's own, both as the award credits them.
      const County& first = list.Counties()[reading.counties[0]];
      const County& second = list.Counties()[reading.counties[1]];
      const auto firstCnty = CntyOf(first, reading.aliases[0]);
      const auto secondCnty = CntyOf(second, reading.aliases[1]);
      Field(out, "STATE", first.state);
      if (firstCnty) {
        Field(out, "CNTY", *firstCnty);
      } else {
        ++counts.districtOnly;
      }
      if (firstCnty && secondCnty) Field(out, "USACA_COUNTIES", *firstCnty + ":" + *secondCnty);
      Field(out, "DXCC", std::to_string(DxccOfState(first.state)));
    } else if (match.kind == MatchKind::County) {
      const County& c = list.Counties()[match.index];
      Field(out, "STATE", c.state);
      if (const auto cnty = CntyOf(c, match.alias)) {
        Field(out, "CNTY", *cnty);
      } else {
        ++counts.districtOnly;
      }
      Field(out, "DXCC", std::to_string(DxccOfState(c.state)));
    } else if (match.kind == MatchKind::NonTarget) {
      const NonTarget& place = list.NonTargets()[match.index];
      Field(out, "STATE", place.state);
      Field(out, "CNTY", place.state + "," + place.name);
      Field(out, "DXCC", std::to_string(DxccOfState(place.state)));
    } else {
      // A state known without its county still tells where the station was.
      if (!match.state.empty()) {
        Field(out, "STATE", match.state);
        Field(out, "DXCC", std::to_string(DxccOfState(match.state)));
      }
      ++counts.notOnList;
    }

    if (const auto band = AdifBand(record.Band())) {
      Field(out, "BAND", *band);
    } else {
      ++counts.noBand;
    }
    const AdifMode adifMode = AdifModeOf(mode);
    if (!adifMode.mode.empty()) {
      Field(out, "MODE", adifMode.mode);
      if (!adifMode.submode.empty()) Field(out, "SUBMODE", adifMode.submode);
    } else {
      ++counts.noMode;
    }
    // The record as stored, byte for byte, for a program that reads it back.
    Field(out, "APP_COUNTYLOG_COUNTY", ExactText(county));
    if (const std::string stored = Unpadded(record.callsign); !stored.empty()) {
      Field(out, "APP_COUNTYLOG_CALL", ExactText(stored));
    }
    if (const std::string stored = Unpadded(record.city); !stored.empty()) {
      Field(out, "APP_COUNTYLOG_CITY", ExactText(stored));
    }
    Field(out, "APP_COUNTYLOG_BAND", std::to_string(record.Band()));
    if (const std::string stored = Unpadded(record.mode); !stored.empty()) {
      Field(out, "APP_COUNTYLOG_MODE", ExactText(stored));
    }
    out += "<EOR>\n";
    buffer.RecordDone();
  }
}

void ExportCsv(std::span<const CountyRecord> records, const CountyList& list,
               const Corrections& corrections, const TextForm& form, OutputBuffer& buffer) {
  std::string& out = buffer.Text();
  out += "county,callsign,city,band,mode,state,award_county,award\r\n";
  Matcher matcher(list, nullptr, corrections);
  for (const CountyRecord& record : records) {
    const std::string county = Trimmed(record.county);
    const CountyMatch& match = matcher.Match(StoredCounty(record)).match;
    std::string state, name, award = "unmatched";
    if (match.kind == MatchKind::County) {
      state = list.Counties()[match.index].state;
      name = list.Counties()[match.index].name;
      award = "county";
    } else if (match.kind == MatchKind::NonTarget) {
      state = list.NonTargets()[match.index].state;
      name = list.NonTargets()[match.index].name;
      award = list.NonTargets()[match.index].kind;
    }
    out += CsvField(county, form) + ',' + CsvField(Trimmed(record.callsign), form) + ',' +
           CsvField(Trimmed(record.city), form) + ',' + std::to_string(record.Band()) + ',' +
           CsvField(Trimmed(record.mode), form) + ',' + state + ',' + CsvField(name, form) + ',' + award +
           "\r\n";
    buffer.RecordDone();
  }
}

std::vector<std::string> ExportWarnings(const ExportCounts& counts) {
  std::vector<std::string> lines;
  lines.emplace_back(
      "the log holds no date or time: this file cannot be uploaded for confirmation as it "
      "stands");
  struct Warning {
    int count;
    const char* one;
    const char* many;
    const char* what;
  };
  const Warning warnings[] = {
      {counts.noBand, "record has", "records have", " a band that is no ADIF band: no BAND written"},
      {counts.noMode, "record has", "records have", " a mode that is no ADIF mode: no MODE written"},
      {counts.notOnList, "record has", "records have", " a county not on the award's list: no CNTY written (STATE and DXCC where the state is known)"},
      {counts.districtOnly, "Alaska record names", "Alaska records name", " a judicial district or former borough that has no current ADIF code: no CNTY written"},
      {counts.replaced, "byte", "bytes", " outside ASCII 32 to 126 written as '?' in CALL and QTH (the APP_COUNTYLOG_ fields carry them exactly)"},
  };
  for (const Warning& w : warnings) {
    if (w.count > 0) lines.push_back(std::to_string(w.count) + " " + (w.count == 1 ? w.one : w.many) + w.what);
  }
  return lines;
}

}  // namespace countylog
