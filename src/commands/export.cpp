#include "commands/export.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <future>
#include <system_error>
#include <thread>
#include <cstdint>
#include <cstring>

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

// The same at a cursor; `open` is the field's "<NAME:".
void Field(TextCursor& out, std::string_view open, std::string_view data) {
  out.Add(open);
  out.Number(static_cast<long long>(data.size()));
  out.Add('>');
  out.Add(data);
  out.Add(' ');
}

// A field of a record's own text as ADIF strings take it (CALL, QTH): ASCII 32..126, '?' for
// any other byte.
void AdifTextField(TextCursor& out, std::string_view open, std::string_view bytes, int& replaced) {
  out.Add(open);
  out.Number(static_cast<long long>(bytes.size()));
  out.Add('>');
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 126) {
      *out.at++ = '?';
      ++replaced;
    } else {
      *out.at++ = c;
    }
  }
  out.Add(' ');
}

// A stored field byte for byte, escaped where it must be.
void ExactField(TextCursor& out, std::string_view open, std::string_view stored) {
  if (IsPlainText(stored)) {
    Field(out, open, stored);
  } else {
    Field(out, open, ExactText(stored));
  }
}

// A CSV cell of a record's own text.
void CsvCell(TextCursor& out, std::string_view bytes, const TextForm& form) {
  if (IsPlainCsvField(bytes, form)) {
    out.Add(bytes);
  } else {
    out.Add(CsvField(bytes, form));
  }
}

// Text made once for each distinct key (a stored county field; a band with a mode): two pieces
// and some flags. A log repeats its counties, bands and modes, so a record's text is mostly
// these pieces copied. The keys are learnt first, then the pieces made for all of them, by a few
// threads at once where there are many: each text is read on its own, so the pieces are the
// same however many make them.
template <std::size_t N>
class PieceCache {
 public:
  using Key = std::array<char, N>;
  struct Entry {
    Key key;
    std::uint8_t flags = 0;
    bool made = false;
    const char* pieces = nullptr;  // the first piece, then the second
    std::uint32_t lengths[2] = {0, 0};
  };
  struct Made {
    std::string pieces[2];
    std::uint8_t flags = 0;
  };

  // Room kept for `most` distinct keys, so that the entries are never copied as they grow:
  // pages of room never used are never touched.
  explicit PieceCache(std::size_t most) { entries_.reserve(most); }

  // The place of key's entry, added without its pieces when it is new.
  std::uint32_t Learn(const Key& key) {
    if (slots_.empty()) slots_.assign(kFirstSlots, 0);
    std::size_t slot = Hash(key) & (slots_.size() - 1);
    for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
      if (Same(entries_[slots_[slot] - 1].key, key)) return slots_[slot] - 1;
    }
    entries_.push_back(Entry{key});
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
    // At most half full, so that a miss ends soon.
    if (entries_.size() * 2 > slots_.size()) Grow();
    return static_cast<std::uint32_t>(entries_.size() - 1);
  }

  // The pieces of every entry learnt without them, by make(key), which several threads may
  // call at once: at most `threads` of them, each making its own run of entries.
  template <typename Make>
  void MakeAll(const Make& make, unsigned threads) {
    const std::size_t begin = made_;
    const std::size_t count = entries_.size() - begin;
    if (count == 0) return;
    // A thread is worth its start for some hundreds of texts.
    const auto runs = static_cast<unsigned>(
        std::clamp<std::size_t>(count / kTextsForThread, 1, std::max(threads, 1u)));
    std::vector<std::string*> arenas;
    for (unsigned r = 0; r < runs; ++r) arenas.push_back(&arenas_.emplace_back());
    const auto run = [&](unsigned r) {
      MakeRun(begin + count * r / runs, begin + count * (r + 1) / runs, make, *arenas[r]);
    };
    std::vector<std::future<void>> others;
    others.reserve(runs);
    for (unsigned r = 1; r < runs; ++r) {
      try {
        others.push_back(std::async(std::launch::async, run, r));
      } catch (const std::system_error&) {
        run(r);  // no thread to be had: made here
      }
    }
    run(0);
    for (std::future<void>& other : others) other.get();
    made_ = entries_.size();
  }

  // The entry of key, learnt at `hint`; made now when the key is not there (the log has
  // changed since it was learnt).
  template <typename Make>
  const Entry& Find(std::uint32_t hint, const Key& key, const Make& make) {
    if (hint < entries_.size() && Same(entries_[hint].key, key) && entries_[hint].made) {
      return entries_[hint];
    }
    const std::uint32_t at = Learn(key);
    if (!entries_[at].made) MakeRun(at, at + 1, make, arenas_.emplace_back());
    return entries_[at];
  }

  static std::string_view Piece(const Entry& entry, int i) {
    return {entry.pieces + (i == 0 ? 0 : entry.lengths[0]), entry.lengths[i]};
  }

 private:
  static constexpr std::size_t kFirstSlots = 1024;
  static constexpr std::size_t kTextsForThread = 512;

  // Entries [from, to) made into their own arena, which grows only until they point into it.
  template <typename Make>
  void MakeRun(std::size_t from, std::size_t to, const Make& make, std::string& arena) {
    std::vector<std::size_t> at(to - from);
    for (std::size_t i = from; i < to; ++i) {
      const Made made = make(entries_[i].key);
      Entry& entry = entries_[i];
      entry.flags = made.flags;
      entry.lengths[0] = static_cast<std::uint32_t>(made.pieces[0].size());
      entry.lengths[1] = static_cast<std::uint32_t>(made.pieces[1].size());
      at[i - from] = arena.size();
      arena += made.pieces[0];
      arena += made.pieces[1];
    }
    for (std::size_t i = from; i < to; ++i) {
      entries_[i].pieces = arena.data() + at[i - from];
      entries_[i].made = true;
    }
  }

  // A key's bytes from `at` as one word: eight of them, or the last few.
  static std::uint64_t Word(const Key& key, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, std::min<std::size_t>(8, N - at));
    return word;
  }

  // The keys compared a word at a time.
  static bool Same(const Key& a, const Key& b) {
    for (std::size_t at = 0; at < N; at += 8) {
      if (Word(a, at) != Word(b, at)) return false;
    }
    return true;
  }

  static std::size_t Hash(const Key& key) {
    std::uint64_t h = 0;
    for (std::size_t at = 0; at < N; at += 8) {
      h = (h ^ Word(key, at)) * 0x9E3779B97F4A7C15u;
      h ^= h >> 32;
    }
    return static_cast<std::size_t>(h);
  }

  void Grow() {
    slots_.assign(slots_.size() * 2, 0);
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      std::size_t slot = Hash(entries_[e].key) & (slots_.size() - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = static_cast<std::uint32_t>(e + 1);
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's place + 1; 0 for none
  std::size_t made_ = 0;              // entries before this have their pieces
  std::deque<std::string> arenas_;    // never moved, so that the pieces stay where they are
};

using CountyCache = PieceCache<sizeof(CountyRecord::county)>;
// A record's band (its two stored bytes) and mode.
using BandModeCache = PieceCache<sizeof(CountyRecord::band) + sizeof(CountyRecord::mode)>;

BandModeCache::Key BandModeKey(const CountyRecord& record) {
  BandModeCache::Key key;
  std::memcpy(key.data(), record.band.data(), record.band.size());
  std::memcpy(key.data() + record.band.size(), record.mode.data(), record.mode.size());
  return key;
}

// The record a band and mode key came from, with no county, call or city.
CountyRecord BandModeRecord(const BandModeCache::Key& key) {
  CountyRecord record{};
  std::memcpy(record.band.data(), key.data(), record.band.size());
  std::memcpy(record.mode.data(), key.data() + record.band.size(), record.mode.size());
  return record;
}

std::string_view Stored(const CountyCache::Key& county) { return UnpaddedView(county); }

// The bytes a record takes beyond its pieces: CALL and QTH (a byte each for every stored one),
// the APP_COUNTYLOG_ call and city (at most four for each), as CSV cells (at most nine for
// each, quoted and escaped), their names, lengths and separators.
constexpr std::size_t kRecordMost = 1024;

// Flags of a county text's entry, for the warnings.
constexpr std::uint8_t kNotOnList = 1, kDistrictOnly = 2;
// Flags of a band and mode's entry.
constexpr std::uint8_t kNoBand = 1, kNoMode = 2;

// A stored text as export reads it: one county or place, or a county line of two.
struct Reading {
  CountyMatch match;
  bool line = false;  // a county line: both counties below credited, the first as CNTY
  std::size_t counties[2] = {0, 0};
  int aliases[2] = {-1, -1};
};

// Reads the stored text (as COU.FIX corrects it); a text naming two counties with '/' is read
// by the award's rules for county lines, given the counties' neighbours.
Reading ReadStored(std::string_view text, const CountyList& list, const Adjacency* adjacency,
                   const Corrections& corrections) {
  const std::string* corrected = corrections.Empty() ? nullptr : corrections.CountyOf(text);
  const std::string_view read = corrected ? std::string_view(*corrected) : text;
  Reading reading;
  reading.match = MatchCounty(read, list, Suggestions::Skipped);
  if (adjacency != nullptr && reading.match.kind == MatchKind::Unmatched &&
      read.find('/') != std::string_view::npos) {
    const TextReading line = ReadCountyText(read, list, *adjacency, Suggestions::Skipped);
    if (line.kind == TextReading::Kind::CountyLine) {
      reading.line = true;
      for (int i = 0; i < 2; ++i) {
        reading.counties[i] = line.counties[i];
        reading.aliases[i] = line.aliases[i];
      }
    }
  }
  return reading;
}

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

// A county text's ADIF: its award fields (STATE, CNTY, USACA_COUNTIES, DXCC), then the text
// byte for byte.
CountyCache::Made AdifCounty(const CountyCache::Key& key, const CountyList& list,
                             const Adjacency& adjacency, const Corrections& corrections) {
  CountyCache::Made made;
  std::string& out = made.pieces[0];
  const Reading reading = ReadStored(Stored(key), list, &adjacency, corrections);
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
      made.flags |= kDistrictOnly;
    }
    if (firstCnty && secondCnty) Field(out, "USACA_COUNTIES", *firstCnty + ":" + *secondCnty);
    Field(out, "DXCC", std::to_string(DxccOfState(first.state)));
  } else if (match.kind == MatchKind::County) {
    const County& c = list.Counties()[match.index];
    Field(out, "STATE", c.state);
    if (const auto cnty = CntyOf(c, match.alias)) {
      Field(out, "CNTY", *cnty);
    } else {
      made.flags |= kDistrictOnly;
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
    made.flags |= kNotOnList;
  }
  // The record as stored, byte for byte, for a program that reads it back.
  Field(made.pieces[1], "APP_COUNTYLOG_COUNTY", ExactText(Stored(key)));
  return made;
}

// A band and mode's ADIF: BAND, MODE and SUBMODE; then the stored band and mode byte for byte,
// which end the record.
BandModeCache::Made AdifBandMode(const BandModeCache::Key& key) {
  const CountyRecord record = BandModeRecord(key);
  BandModeCache::Made made;
  if (const auto band = AdifBand(record.Band())) {
    Field(made.pieces[0], "BAND", *band);
  } else {
    made.flags |= kNoBand;
  }
  const AdifMode adifMode = AdifModeOf(TrimmedView(record.mode));
  if (!adifMode.mode.empty()) {
    Field(made.pieces[0], "MODE", adifMode.mode);
    if (!adifMode.submode.empty()) Field(made.pieces[0], "SUBMODE", adifMode.submode);
  } else {
    made.flags |= kNoMode;
  }
  std::string& tail = made.pieces[1];
  Field(tail, "APP_COUNTYLOG_BAND", std::to_string(record.Band()));
  if (const std::string_view stored = UnpaddedView(record.mode); !stored.empty()) {
    Field(tail, "APP_COUNTYLOG_MODE", ExactText(stored));
  }
  tail += "<EOR>\n";
  return made;
}

// A county text's CSV: its own cell; then its award's state, county and kind, which end the row.
CountyCache::Made CsvCounty(const CountyCache::Key& key, const CountyList& list,
                            const Corrections& corrections, const TextForm& form) {
  const CountyMatch match = ReadStored(Stored(key), list, nullptr, corrections).match;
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
  CountyCache::Made made;
  made.pieces[0] = CsvField(TrimmedView(key), form);
  made.pieces[1] = ',' + state + ',' + CsvField(name, form) + ',' + award + "\r\n";
  return made;
}

// A band and mode's CSV cells.
BandModeCache::Made CsvBandMode(const BandModeCache::Key& key, const TextForm& form) {
  const CountyRecord record = BandModeRecord(key);
  BandModeCache::Made made;
  made.pieces[0] = std::to_string(record.Band()) + ',' + CsvField(TrimmedView(record.mode), form);
  return made;
}

}  // namespace

int DxccOfState(std::string_view state) {
  if (state == "AK") return 6;
  if (state == "HI") return 110;
  return 291;
}

// What a text of a record was learnt as, for the second reading.
struct Learnt {
  std::uint32_t county = 0;
  std::uint32_t bandMode = 0;
};

struct AdifExport::Texts {
  explicit Texts(std::size_t records) : counties(records), bandModes(records) {
    learnt.reserve(records);
  }
  CountyCache counties;
  BandModeCache bandModes;
  std::vector<Learnt> learnt;  // each record's, in file order
  std::size_t written = 0;     // records written so far
};

AdifExport::AdifExport(const CountyList& list, const Corrections& corrections, std::size_t records)
    : list_(list), corrections_(corrections), texts_(std::make_unique<Texts>(records)) {}

AdifExport::~AdifExport() = default;

void AdifExport::Learn(std::span<const CountyRecord> records) {
  for (const CountyRecord& record : records) {
    texts_->learnt.push_back(
        {texts_->counties.Learn(record.county), texts_->bandModes.Learn(BandModeKey(record))});
  }
}

void AdifExport::Prepare(const Adjacency& adjacency, unsigned threads) {
  adjacency_ = &adjacency;
  texts_->counties.MakeAll(
      [&](const CountyCache::Key& key) { return AdifCounty(key, list_, adjacency, corrections_); },
      threads);
  texts_->bandModes.MakeAll(AdifBandMode, 1);
}

void AdifExport::Begin(std::string_view timestamp, OutputBuffer& out) {
  std::string& header = out.Text();
  header += "countylog ADIF export\n";
  Field(header, "ADIF_VER", "3.1.6");
  Field(header, "PROGRAMID", "countylog");
  Field(header, "PROGRAMVERSION", kVersion);
  Field(header, "CREATED_TIMESTAMP", timestamp);
  header += "<EOH>\n";
}

void AdifExport::Write(std::span<const CountyRecord> records, OutputBuffer& buffer) {
  CountyCache& counties = texts_->counties;
  BandModeCache& bandModes = texts_->bandModes;
  const auto makeCounty = [&](const CountyCache::Key& key) {
    return AdifCounty(key, list_, *adjacency_, corrections_);
  };
  for (const CountyRecord& record : records) {
    const Learnt learnt = texts_->written < texts_->learnt.size() ? texts_->learnt[texts_->written] : Learnt{};
    ++texts_->written;
    ++counts_.records;
    const CountyCache::Entry& place = counties.Find(learnt.county, record.county, makeCounty);
    const BandModeCache::Entry& bandMode =
        bandModes.Find(learnt.bandMode, BandModeKey(record), AdifBandMode);
    if (place.flags & kNotOnList) ++counts_.notOnList;
    if (place.flags & kDistrictOnly) ++counts_.districtOnly;
    if (bandMode.flags & kNoBand) ++counts_.noBand;
    if (bandMode.flags & kNoMode) ++counts_.noMode;

    TextCursor out{buffer.Room(kRecordMost + place.lengths[0] + place.lengths[1] +
                               bandMode.lengths[0] + bandMode.lengths[1])};
    if (const std::string_view call = TrimmedView(record.callsign); !call.empty()) {
      AdifTextField(out, "<CALL:", call, counts_.replaced);
    }
    if (const std::string_view city = TrimmedView(record.city); !city.empty()) {
      AdifTextField(out, "<QTH:", city, counts_.replaced);
    }
    out.Add(CountyCache::Piece(place, 0));
    out.Add(BandModeCache::Piece(bandMode, 0));
    out.Add(CountyCache::Piece(place, 1));
    if (const std::string_view stored = UnpaddedView(record.callsign); !stored.empty()) {
      ExactField(out, "<APP_COUNTYLOG_CALL:", stored);
    }
    if (const std::string_view stored = UnpaddedView(record.city); !stored.empty()) {
      ExactField(out, "<APP_COUNTYLOG_CITY:", stored);
    }
    out.Add(BandModeCache::Piece(bandMode, 1));
    buffer.RecordDone(out.at);
  }
}

struct CsvExport::Texts {
  explicit Texts(std::size_t records) : counties(records), bandModes(records) {
    learnt.reserve(records);
  }
  CountyCache counties;
  BandModeCache bandModes;
  std::vector<Learnt> learnt;
  std::size_t written = 0;
};

CsvExport::CsvExport(const CountyList& list, const Corrections& corrections, const TextForm& form,
                     std::size_t records)
    : list_(list), corrections_(corrections), form_(form),
      texts_(std::make_unique<Texts>(records)) {}

CsvExport::~CsvExport() = default;

void CsvExport::Learn(std::span<const CountyRecord> records) {
  for (const CountyRecord& record : records) {
    texts_->learnt.push_back(
        {texts_->counties.Learn(record.county), texts_->bandModes.Learn(BandModeKey(record))});
  }
}

void CsvExport::Prepare(unsigned threads) {
  texts_->counties.MakeAll(
      [&](const CountyCache::Key& key) { return CsvCounty(key, list_, corrections_, form_); },
      threads);
  texts_->bandModes.MakeAll([&](const BandModeCache::Key& key) { return CsvBandMode(key, form_); }, 1);
}

void CsvExport::Begin(OutputBuffer& out) {
  out.Text() += "county,callsign,city,band,mode,state,award_county,award\r\n";
}

void CsvExport::Write(std::span<const CountyRecord> records, OutputBuffer& buffer) {
  CountyCache& counties = texts_->counties;
  BandModeCache& bandModes = texts_->bandModes;
  const auto makeCounty = [&](const CountyCache::Key& key) {
    return CsvCounty(key, list_, corrections_, form_);
  };
  const auto makeBandMode = [&](const BandModeCache::Key& key) { return CsvBandMode(key, form_); };
  for (const CountyRecord& record : records) {
    const Learnt learnt = texts_->written < texts_->learnt.size() ? texts_->learnt[texts_->written] : Learnt{};
    ++texts_->written;
    const CountyCache::Entry& place = counties.Find(learnt.county, record.county, makeCounty);
    const BandModeCache::Entry& bandMode = bandModes.Find(learnt.bandMode, BandModeKey(record), makeBandMode);
    TextCursor out{buffer.Room(kRecordMost + place.lengths[0] + place.lengths[1] +
                               bandMode.lengths[0])};
    out.Add(CountyCache::Piece(place, 0));
    out.Add(',');
    CsvCell(out, TrimmedView(record.callsign), form_);
    out.Add(',');
    CsvCell(out, TrimmedView(record.city), form_);
    out.Add(',');
    out.Add(BandModeCache::Piece(bandMode, 0));
    out.Add(CountyCache::Piece(place, 1));
    buffer.RecordDone(out.at);
  }
}

unsigned ExportThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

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
