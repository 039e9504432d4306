#include "commands/export.h"

#include <charconv>
#include <unordered_map>

#include "commands/adif/adif_band.h"
#include "commands/adif/alaska_codes.h"
#include "commands/adif/exact_text.h"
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

// Matches by the stored text (as COU.FIX corrects it), once for each distinct text.
class Matcher {
 public:
  Matcher(const CountyList& list, const Corrections& corrections)
      : list_(list), corrections_(corrections) {}
  const CountyMatch& Match(const std::string& text) {
    auto it = cache_.find(text);
    if (it == cache_.end()) {
      const std::string* corrected = corrections_.CountyOf(text);
      it = cache_.emplace(text, MatchCounty(corrected ? *corrected : text, list_, Suggestions::Skipped)).first;
    }
    return it->second;
  }

 private:
  const CountyList& list_;
  const Corrections& corrections_;
  std::unordered_map<std::string, CountyMatch> cache_;
};

}  // namespace

int DxccOfState(std::string_view state) {
  if (state == "AK") return 6;
  if (state == "HI") return 110;
  return 291;
}

void ExportAdif(const std::vector<CountyRecord>& records, const CountyList& list,
                const Corrections& corrections, std::string_view timestamp, ExportCounts& counts,
                OutputBuffer& buffer) {
  std::string& out = buffer.Text();
  out += "countylog ADIF export\n";
  Field(out, "ADIF_VER", "3.1.6");
  Field(out, "PROGRAMID", "countylog");
  Field(out, "PROGRAMVERSION", kVersion);
  Field(out, "CREATED_TIMESTAMP", timestamp);
  out += "<EOH>\n";

  Matcher matcher(list, corrections);
  for (const CountyRecord& record : records) {
    ++counts.records;
    const std::string county = StoredCounty(record);
    const std::string call = Trimmed(record.callsign);
    const std::string city = Trimmed(record.city);
    const std::string mode = Trimmed(record.mode);
    if (!call.empty()) Field(out, "CALL", AdifText(call, counts.replaced));
    if (!city.empty()) Field(out, "QTH", AdifText(city, counts.replaced));

    const CountyMatch& match = matcher.Match(county);
    if (match.kind == MatchKind::County) {
      const County& c = list.Counties()[match.index];
      Field(out, "STATE", c.state);
      if (c.state != "AK") {
        Field(out, "CNTY", c.state + "," + c.name);
      } else if (const auto code = AdifAlaskaCode(
                     match.alias >= 0 ? c.aliases[static_cast<std::size_t>(match.alias)] : "")) {
        // ADIF checks Alaska's codes: only a current borough's, never a district's.
        Field(out, "CNTY", "AK," + *code);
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

void ExportCsv(const std::vector<CountyRecord>& records, const CountyList& list,
               const Corrections& corrections, const TextForm& form, OutputBuffer& buffer) {
  std::string& out = buffer.Text();
  out += "county,callsign,city,band,mode,state,award_county,award\r\n";
  Matcher matcher(list, corrections);
  for (const CountyRecord& record : records) {
    const std::string county = Trimmed(record.county);
    const CountyMatch& match = matcher.Match(StoredCounty(record));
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
