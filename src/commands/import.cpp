#include "commands/import.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "commands/adif/adif_band.h"
#include "commands/award/county_match.h"
#include "commands/adif/exact_text.h"
#include "commands/record_text.h"
#include "console/terminal/cp437.h"
#include "log/county_index.h"
#include "text.h"

namespace countylog {

namespace {

// The size of a huge page of x86-64 and of arm64 with 4 KiB pages; elsewhere the hint does
// nothing but round a large block up to it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHeapBlock = std::size_t{1} << 20;
// Records kept on the heap before the room for a whole log is taken.
constexpr std::size_t kHeapRecords = 1024;

std::size_t MappedLength(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// UTF-8 text, as some programs write it, in the log's code page when every character has a
// glyph there; any other text stays as its bytes.
std::string LogText(std::string_view data) {
  std::string out;
  std::size_t i = 0;
  bool wide = false;
  while (i < data.size()) {
    const auto lead = static_cast<unsigned char>(data[i]);
    if (lead < 0x80) {
      out += data[i++];
      continue;
    }
    wide = true;
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || i + length > data.size()) return std::string(data);
    char32_t ch = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(data[i + k]);
      if ((next & 0xC0) != 0x80) return std::string(data);
      ch = ch << 6 | (next & 0x3F);
    }
    const std::optional<std::uint8_t> code = UnicodeToCp437(ch);
    if (!code || *code < 128) return std::string(data);
    out += static_cast<char>(*code);
    i += length;
  }
  return wide ? out : std::string(data);
}

// Whether a name is this one, compared at a length known when built.
template <std::size_t N>
bool Is(std::string_view name, const char (&literal)[N]) {
  return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// The fields a record's planning reads, found in one pass over it: the last of a name given
// twice, as AdifRecord::Get gives it.
// A field's data where the record has the field, as the reader holds it: never copied.
class FieldData {
 public:
  FieldData() = default;
  explicit FieldData(const std::string_view& data) : data_(&data) {}
  explicit operator bool() const { return data_ != nullptr; }
  std::string_view operator*() const { return *data_; }
  std::string_view value_or(std::string_view none) const { return data_ != nullptr ? *data_ : none; }

 private:
  const std::string_view* data_ = nullptr;
};

struct PlanFields {
  using Data = FieldData;
  Data appCounty, appCall, appCity, appBand, appMode;
  Data call, qth, band, freq, mode, submode, state, cnty, usacaCounties;

  explicit PlanFields(const AdifRecordView& adif) {
    for (const AdifFieldView& field : adif.fields) {
      if (Data* slot = Slot(field.name)) *slot = Data(field.data);
    }
  }

 private:
  // By length first: most names of a record are none of these.
  Data* Slot(std::string_view name) {
    switch (name.size()) {
      case 3:
        return Is(name, "QTH") ? &qth : nullptr;
      case 4:
        return Is(name, "CALL")   ? &call
               : Is(name, "BAND") ? &band
               : Is(name, "CNTY") ? &cnty
               : Is(name, "MODE") ? &mode
               : Is(name, "FREQ") ? &freq
                                  : nullptr;
      case 5:
        return Is(name, "STATE") ? &state : nullptr;
      case 7:
        return Is(name, "SUBMODE") ? &submode : nullptr;
      case 14:
        return Is(name, "USACA_COUNTIES") ? &usacaCounties : nullptr;
      case 18:
      case 20: {
        if (std::memcmp(name.data(), "APP_COUNTYLOG_", 14) != 0) return nullptr;
        const std::string_view own = name.substr(14);
        return Is(own, "COUNTY") ? &appCounty
               : Is(own, "CALL") ? &appCall
               : Is(own, "CITY") ? &appCity
               : Is(own, "BAND") ? &appBand
               : Is(own, "MODE") ? &appMode
                                 : nullptr;
      }
      default:
        return nullptr;
    }
  }
};

// No byte past ASCII (and, with backslash, no backslash), eight bytes at a time: text that
// LogText (and the exact escape) leave as it is.
template <bool backslash>
bool IsPlainAscii(std::string_view data) {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const auto plain = [](std::uint64_t word) {
    std::uint64_t bad = word & kHigh;
    // A backslash is a zero byte of the word xor backslashes.
    if constexpr (backslash) bad |= ((word ^ ('\\' * kOnes)) - kOnes) & ~(word ^ ('\\' * kOnes)) & kHigh;
    return bad == 0;
  };
  const auto load = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, data.data() + at, 8);
    return word;
  };
  const std::size_t size = data.size();
  if (size < 8) {
    // Two words of four that may overlap, or the bytes one by one.
    std::uint32_t low = 0, high = 0;
    if (size >= 4) {
      std::memcpy(&low, data.data(), 4);
      std::memcpy(&high, data.data() + size - 4, 4);
    } else {
      for (std::size_t i = 0; i < size; ++i) low |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    // Zero bytes count as plain.
    return plain(std::uint64_t{high} << 32 | low);
  }
  // Whole words, the last one overlapping the one before.
  for (std::size_t i = 0; i + 8 < size; i += 8) {
    if (!plain(load(i))) return false;
  }
  return plain(load(size - 8));
}

bool IsAsciiWithoutBackslash(std::string_view data) { return IsPlainAscii<true>(data); }
bool IsAscii(std::string_view data) { return IsPlainAscii<false>(data); }

// Text in a fixed field, blanks after it: the constant width filled inline.
template <std::size_t N>
void Fixed(std::array<char, N>& field, std::string_view text) {
  field.fill(' ');
  std::memcpy(field.data(), text.data(), std::min(N, text.size()));
}

class Planner {
 public:
  Planner(ImportPlan& plan, const CountyListSource& list, Charset charset)
      : plan_(plan), list_(list), charset_(charset) {}

  void Add(const AdifRecordView& adif, std::size_t number) {
    number_ = number;
    const PlanFields fields(adif);
    // The county exactly as this program stored it, blank or not; else each the record names.
    std::vector<std::string> counties;
    if (!fields.appCounty) {
      counties = Counties(fields);
      if (counties.empty()) {
        ++plan_.noCounty;
        return;
      }
    }
    // Made where it is kept: its fields' stores are never read back for a copy.
    const std::size_t at = plan_.records.size();
    plan_.Keep();
    CountyRecord& record = plan_.records[at];
    record.SetBand(Band(fields));
    if (fields.appCall) {
      StoreExact(record.callsign, "APP_COUNTYLOG_CALL", *fields.appCall);
    } else {
      StoreText(record.callsign, "CALL", fields.call);
    }
    if (fields.appCity) {
      StoreExact(record.city, "APP_COUNTYLOG_CITY", *fields.appCity);
    } else {
      StoreText(record.city, "QTH", fields.qth);
    }

    if (fields.appMode) {
      StoreExact(record.mode, "APP_COUNTYLOG_MODE", *fields.appMode);
    } else if (fields.mode) {
      bool cut = false;
      const std::string stored = StoredModeOf(*fields.mode, fields.submode.value_or(""), cut);
      if (cut) Cut("MODE", Trim(*fields.mode), 3);
      Fixed(record.mode, stored);
    } else {
      Fixed(record.mode, "");
    }

    if (fields.appCounty) {
      StoreExact(record.county, "county", *fields.appCounty);
      return;
    }
    Store(record.county, "county", counties.front());
    // A record for each further county: the first one's with its county.
    for (std::size_t i = 1; i < counties.size(); ++i) {
      CountyRecord next = plan_.records[at];
      Store(next.county, "county", counties[i]);
      plan_.Keep(next);
    }
  }

 private:
  // A band this program wrote is its stored figure; another is ADIF's BAND, else the band of
  // FREQ. A band the log has no figure for is stored as 0 and reported; the contact is kept.
  std::int16_t Band(const PlanFields& fields) {
    if (const auto raw = fields.appBand) {
      int value = 0;
      const std::string_view text = Trim(*raw);
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size() && value >= -32768 &&
          value <= 32767) {
        return static_cast<std::int16_t>(value);
      }
      Note("APP_COUNTYLOG_BAND " + Shown(text) + " is no 16-bit figure: band taken from BAND");
    }
    if (const auto band = fields.band; band && !Trim(*band).empty()) {
      if (const auto figure = BandFigure(*band)) return *figure;
      return NoFigure("band " + Shown(Trim(*band)));
    }
    if (const auto frequency = fields.freq; frequency && !Trim(*frequency).empty()) {
      const std::optional<std::string> band = AdifBandOfFrequency(*frequency);
      if (!band) return NoFigure("FREQ " + Shown(Trim(*frequency)) + " (in no ADIF band)");
      if (const auto figure = BandFigure(*band)) return *figure;
      return NoFigure("band " + *band + " (FREQ " + Shown(Trim(*frequency)) + ")");
    }
    return 0;
  }

  std::int16_t NoFigure(const std::string& what) {
    ++plan_.bandsStoredAsZero;
    Note(what + " has no figure in the log: stored as 0");
    return 0;
  }

  void Note(const std::string& what) {
    plan_.notes.push_back("record " + std::to_string(number_) + ": " + what);
  }

  // The counties in the log's own form: NAME-ST.
  std::vector<std::string> Counties(const PlanFields& fields) {
    std::vector<std::string> counties;
    const std::string_view state = Trim(fields.state.value_or(""));
    // NAME-ST in the log's letters: upper case, code page 437 or the base letter.
    const auto logForm = [&](std::string_view entry) {
      entry = Trim(entry);
      const std::size_t comma = entry.find(',');
      const std::string_view name = comma == std::string_view::npos ? entry : Trim(entry.substr(comma + 1));
      const std::string_view code = comma == std::string_view::npos ? state : Trim(entry.substr(0, comma));
      if (name.empty() || (comma != std::string_view::npos && code.empty())) return std::string();
      const LogFormText text = LogFormOfImported(name);
      const LogFormText st = LogFormOfImported(code);
      const std::string county = text.text + (st.text.empty() ? "" : "-" + st.text);
      if (text.changed || st.changed) {
        Note("county stored as " + Shown(county) +
             ": a letter the log's code page lacks stands as its base letter");
      }
      return Fitted(county);
    };
    // A county-line contact counts for each county it names.
    if (const auto line = fields.usacaCounties; line && !Trim(*line).empty()) {
      std::string_view rest = *line;
      for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string county = logForm(rest.substr(0, colon));
        if (!county.empty()) counties.push_back(county);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
      }
      if (!counties.empty()) return counties;
    }
    if (const auto cnty = fields.cnty) {
      const std::string county = logForm(*cnty);
      if (!county.empty()) counties.push_back(county);
    }
    return counties;
  }

  // A county longer than the field is stored in the county's own short form, which fits and
  // credits it (ST. JOHN THE BAPTIST-LA, THIRD JD-AK), never cut to a text that credits
  // nothing; one the list does not know is cut, and that is reported.
  std::string Fitted(const std::string& county) {
    if (county.size() <= 25) return county;
    const CountyList* list = list_();
    if (list == nullptr) return county;
    const CountyMatch match = MatchCounty(county, *list, Suggestions::Skipped);
    if (match.kind != MatchKind::County) return county;
    const std::string fits = StoredForm(list->Counties()[match.index]);
    if (fits.size() > 25) return county;
    Note("county " + Shown(county) + " stored as " + Shown(fits) + ", which fits the field");
    return fits;
  }

  // A field this program wrote: its stored bytes (text an editor turned to UTF-8 back in the
  // log's code page first).
  template <std::size_t N>
  void StoreExact(std::array<char, N>& field, std::string_view what, std::string_view data) {
    if (IsAsciiWithoutBackslash(data)) {
      Store(field, what, data);
    } else {
      Store(field, what, FromExactText(LogText(data)));
    }
  }

  // Another program's text, its blanks around it dropped.
  template <std::size_t N>
  void StoreText(std::array<char, N>& field, std::string_view what,
                 FieldData data) {
    const std::string_view text = Trim(data.value_or(""));
    if (IsAscii(text)) {
      Store(field, what, text);
    } else {
      Store(field, what, LogText(text));
    }
  }

  template <std::size_t N>
  void Store(std::array<char, N>& field, std::string_view what, std::string_view text) {
    if (text.size() > N) Cut(what, text, N);
    Fixed(field, text);
  }

  void Cut(std::string_view what, std::string_view text, std::size_t width) {
    ++plan_.fieldsCut;
    Note(std::string(what) + " cut to " + std::to_string(width) + " characters: " + Shown(text));
  }

  std::string Shown(std::string_view text) const { return countylog::Shown(text, charset_); }

  ImportPlan& plan_;
  const CountyListSource& list_;
  Charset charset_;
  std::size_t number_ = 0;
};

}  // namespace

CountyRecord* PlanAllocator::allocate(std::size_t count) {
  if (count > SIZE_MAX / sizeof(CountyRecord)) throw std::bad_alloc();
  const std::size_t bytes = count * sizeof(CountyRecord);
  if (bytes < kHeapBlock) return static_cast<CountyRecord*>(::operator new(bytes));
  // A huge page must start on a multiple of its size: room to move to one, given back at once.
  const std::size_t length = MappedLength(bytes);
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<std::uint8_t*>(mapped);
  const std::size_t before = (kHugePage - reinterpret_cast<std::uintptr_t>(start) % kHugePage) % kHugePage;
  if (before > 0) (void)::munmap(start, before);
  (void)::munmap(start + before + length, kHugePage - before);
  start += before;
  // A hint: where huge pages are off or none is free, pages of the usual size.
  (void)::madvise(start, length, MADV_HUGEPAGE);
  return reinterpret_cast<CountyRecord*>(start);
}

void PlanAllocator::deallocate(CountyRecord* records, std::size_t count) noexcept {
  const std::size_t bytes = count * sizeof(CountyRecord);
  if (bytes < kHeapBlock) {
    ::operator delete(records);
  } else {
    (void)::munmap(records, MappedLength(bytes));
  }
}

void ImportPlan::Keep(const CountyRecord& record) {
  if (records.size() == records.capacity() && records.size() >= kHeapRecords) {
    records.reserve(std::max(records.size() * 2, static_cast<std::size_t>(kMaxRecords)));
  }
  records.push_back(record);
}

void ImportPlan::Keep() {
  if (records.size() == records.capacity() && records.size() >= kHeapRecords) {
    records.reserve(std::max(records.size() * 2, static_cast<std::size_t>(kMaxRecords)));
  }
  records.emplace_back();
}

ImportPlan PlanImport(const AdifFile& file, const CountyListSource& list, Charset charset) {
  ImportPlan plan;
  Planner planner(plan, list, charset);
  std::vector<AdifFieldView> fields;
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    fields.clear();
    for (const AdifField& field : file.records[i].fields) fields.push_back({field.name, field.data});
    planner.Add(AdifRecordView{fields, file.records[i].offset}, i + 1);
  }
  return plan;
}

void PlanRecord(const AdifRecordView& adif, std::size_t number, const CountyListSource& list,
                Charset charset, ImportPlan& plan) {
  Planner(plan, list, charset).Add(adif, number);
}

}  // namespace countylog
