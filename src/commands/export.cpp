#include "commands/export.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <future>
#include <system_error>
#include <thread>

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

// A CSV cell of a record's own text.
void CsvCell(TextCursor& out, std::string_view bytes, const TextForm& form) {
  if (IsPlainCsvField(bytes, form)) {
    out.Add(bytes);
  } else {
    out.Add(CsvField(bytes, form));
  }
}

// A word of eight bytes as the host holds them: for keys, which are only compared and hashed.
std::uint64_t RawWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// The same with its first byte lowest whatever the host, for finding a byte's place in it.
std::uint64_t LowFirstWord(const char* bytes) {
  const std::uint64_t word = RawWord(bytes);
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(word);
  return word;
}

// A stored county field's 25 bytes as four words (the last two overlap), hashed and compared a
// word at a time.
struct CountyBytes {
  std::uint64_t words[4];

  static CountyBytes Of(const CountyRecord& record) {
    const char* bytes = record.county.data();
    return {{RawWord(bytes), RawWord(bytes + 8), RawWord(bytes + 16), RawWord(bytes + 17)}};
  }
  bool operator==(const CountyBytes&) const = default;
  // The high bits are the table's: each depends on every byte.
  std::uint64_t Hash() const {
    return words[0] * 0x9E3779B97F4A7C15u + words[1] * 0xC2B2AE3D27D4EB4Fu +
           words[2] * 0x165667B19E3779F9u + words[3] * 0xD6E8FEB86659FD93u;
  }
  std::array<char, sizeof(CountyRecord::county)> Bytes() const {
    std::array<char, sizeof(CountyRecord::county)> bytes;
    std::memcpy(bytes.data(), &words[0], 8);
    std::memcpy(bytes.data() + 8, &words[1], 8);
    std::memcpy(bytes.data() + 16, &words[2], 8);
    std::memcpy(bytes.data() + 17, &words[3], 8);
    return bytes;
  }
};

// A record's band (its two stored bytes) and mode, which end the record, as one word: the
// record's last eight bytes read at once (not its last five put together, which the word's
// read would wait for), the first of the five lowest.
struct BandModeBytes {
  static constexpr std::size_t kSize = sizeof(CountyRecord::band) + sizeof(CountyRecord::mode);
  static constexpr std::size_t kAt = offsetof(CountyRecord, band);
  static_assert(offsetof(CountyRecord, mode) == kAt + sizeof(CountyRecord::band) &&
                kAt + kSize == sizeof(CountyRecord) && kAt >= 8 - kSize);
  std::uint64_t word = 0;

  static BandModeBytes Of(const CountyRecord& record) {
    const char* end = reinterpret_cast<const char*>(&record) + sizeof(CountyRecord);
    return {LowFirstWord(end - 8) >> (8 * (8 - kSize))};
  }
  bool operator==(const BandModeBytes&) const = default;
  std::uint64_t Hash() const { return word * 0x9E3779B97F4A7C15u; }
  // The record it came from, with no county, call or city.
  CountyRecord Record() const {
    CountyRecord record{};
    auto* bytes = reinterpret_cast<unsigned char*>(&record) + kAt;
    for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<unsigned char>(word >> (8 * i));
    return record;
  }
};

// A piece is copied as a whole number of blocks of 64 bytes, so the bytes after it up to this
// many are read and written over: the arenas and the record's room keep them.
constexpr std::size_t kSlack = 64;

void CopyPiece(TextCursor& out, const char* piece, std::size_t size) {
  std::memcpy(out.at, piece, kSlack);  // nearly every piece is shorter
  for (std::size_t at = kSlack; at < size; at += kSlack) std::memcpy(out.at + at, piece + at, kSlack);
  out.at += size;
}

// The pieces of an entry not made: none, with the slack a copy reads.
constexpr char kNoPieces[kSlack] = {};

// Pieces kept in blocks that never move, each with kSlack bytes after what is used.
class Arena {
 public:
  char* Keep(std::string_view first, std::string_view second) {
    const std::size_t size = first.size() + second.size();
    if (left_ < size + kSlack) {
      const std::size_t block = std::max(kBlock, size + kSlack);
      blocks_.push_back(std::make_unique<char[]>(block));
      at_ = blocks_.back().get();
      left_ = block;
    }
    char* kept = at_;
    if (!first.empty()) std::memcpy(kept, first.data(), first.size());
    if (!second.empty()) std::memcpy(kept + first.size(), second.data(), second.size());
    at_ += size;
    left_ -= size;
    return kept;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{32} << 10;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
};

// What make gives for a key: two pieces and some flags, in strings used again for each key.
struct Made {
  std::string pieces[2];
  std::string scratch;
  std::uint8_t flags = 0;
  void Clear() {
    pieces[0].clear();
    pieces[1].clear();
    flags = 0;
  }
};

// Text made once for each distinct key (a stored county field; a band with a mode): two pieces
// and some flags. A log repeats its counties, bands and modes, so a record's text is mostly
// these pieces copied. The keys are learnt first, then the pieces made for all of them, by a few
// threads at once where there are many: each text is read on its own, so the pieces are the
// same however many make them.
template <typename Key, std::size_t kFirstSlots>
class PieceCache {
 public:
  struct Entry {
    Key key;
    const char* pieces = kNoPieces;  // the first piece, then the second
    std::uint32_t lengths[2] = {0, 0};
    std::uint8_t flags = 0;
    bool made = false;
  };

  // Room kept for `most` distinct keys, so that the entries are never copied as they grow:
  // pages of room never used are never touched.
  explicit PieceCache(std::size_t most) { entries_.reserve(most); }

  // The place of key's entry, added without its pieces when it is new.
  std::uint32_t Learn(const Key& key) {
    if (slots_.empty()) Resize(kFirstSlots);
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = static_cast<std::size_t>(key.Hash() >> shift_);
    for (;; slot = (slot + 1) & mask) {
      const std::uint32_t at = slots_[slot];
      if (at == 0) break;
      if (entries_[at - 1].key == key) return at - 1;
    }
    entries_.push_back(Entry{key});
    slots_[slot] = static_cast<std::uint32_t>(entries_.size());
    // At most half full, so that a miss ends soon.
    if (entries_.size() * 2 > slots_.size()) Resize(slots_.size() * 2);
    return static_cast<std::uint32_t>(entries_.size() - 1);
  }

  // The pieces of every entry learnt without them, by make(key, made), which several threads
  // may call at once: at most `threads` of them. An entry that make leaves (false) stays
  // without them, for MakeLeft.
  template <typename Make>
  void MakeAll(const Make& make, unsigned threads) {
    const std::size_t begin = made_;
    const std::size_t end = entries_.size();
    if (begin == end) return;
    // A thread is worth its start for some hundreds of texts.
    const auto helpers = static_cast<unsigned>(
        std::clamp<std::size_t>((end - begin) / kTextsForThread, 1, std::max(threads, 1u)) - 1);
    // The texts are taken a run at a time by whichever thread comes first, so that a thread
    // that starts late (on a busy machine) leaves them to the others instead of holding them up.
    std::atomic<std::size_t> next{begin};
    const auto take = [&](Arena& arena) {
      Made made;
      for (std::size_t from; (from = next.fetch_add(kRun)) < end;) {
        MakeRun(from, std::min(from + kRun, end), make, arena, made);
      }
    };
    std::vector<std::future<void>> others;
    others.reserve(helpers);
    for (unsigned h = 0; h < helpers; ++h) {
      Arena& arena = arenas_.emplace_back();
      try {
        others.push_back(std::async(std::launch::async, take, std::ref(arena)));
      } catch (const std::system_error&) {
        break;  // no thread to be had: the rest are made here
      }
    }
    take(arenas_.emplace_back());
    for (std::future<void>& other : others) other.get();
    made_ = end;
  }

  // The pieces of the entries that make left, here.
  template <typename Make>
  void MakeLeft(const Make& make) {
    Made scratch;
    for (std::size_t i = 0; i < made_; ++i) {
      if (entries_[i].made) continue;
      if (late_ == nullptr) late_ = &arenas_.emplace_back();
      MakeRun(i, i + 1, make, *late_, scratch);
    }
  }

  // The entry of key, made now when it was not learnt (the log has changed since); make must
  // not leave it.
  template <typename Make>
  const Entry& Find(const Key& key, const Make& make) {
    const std::uint32_t at = Learn(key);
    if (!entries_[at].made) {
      if (late_ == nullptr) late_ = &arenas_.emplace_back();
      Made scratch;
      MakeRun(at, at + 1, make, *late_, scratch);
    }
    return entries_[at];
  }

  // The same for a key learnt at `hint`, as a record read again most likely was.
  template <typename Make>
  const Entry& Find(std::uint32_t hint, const Key& key, const Make& make) {
    if (hint < entries_.size() && entries_[hint].key == key && entries_[hint].made) return entries_[hint];
    return Find(key, make);
  }

  // The entry learnt at `hint` on its way to this thread's cache, or its pieces: made by other
  // threads, they are far away, and a record needs them only some records later.
  void Fetch(std::uint32_t hint) const {
    if (hint < entries_.size()) __builtin_prefetch(&entries_[hint]);
  }
  void FetchPieces(std::uint32_t hint) const {
    if (hint >= entries_.size()) return;
    const Entry& entry = entries_[hint];
    const std::size_t size = entry.lengths[0] + entry.lengths[1];
    for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(entry.pieces + at);
    if (size > 0) __builtin_prefetch(entry.pieces + size - 1);
  }

  static const char* Piece(const Entry& entry, int i) {
    return entry.pieces + (i == 0 ? 0 : entry.lengths[0]);
  }

 private:
  static constexpr std::size_t kTextsForThread = 512;
  static constexpr std::size_t kRun = 64;

  // Entries [from, to) made into their arena.
  template <typename Make>
  void MakeRun(std::size_t from, std::size_t to, const Make& make, Arena& arena, Made& made) {
    for (std::size_t i = from; i < to; ++i) {
      made.Clear();
      Entry& entry = entries_[i];
      if (!make(entry.key, made)) continue;
      entry.flags = made.flags;
      entry.lengths[0] = static_cast<std::uint32_t>(made.pieces[0].size());
      entry.lengths[1] = static_cast<std::uint32_t>(made.pieces[1].size());
      entry.pieces = arena.Keep(made.pieces[0], made.pieces[1]);
      entry.made = true;
    }
  }

  void Resize(std::size_t slots) {
    slots_.assign(slots, 0);
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots));
    const std::size_t mask = slots - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      std::size_t slot = static_cast<std::size_t>(entries_[e].key.Hash() >> shift_);
      while (slots_[slot] != 0) slot = (slot + 1) & mask;
      slots_[slot] = static_cast<std::uint32_t>(e + 1);
    }
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's place + 1; 0 for none
  unsigned shift_ = 0;                // a hash's slot is its top bits
  std::size_t made_ = 0;              // entries before this have their pieces
  std::deque<Arena> arenas_;          // never moved, so that the pieces stay where they are
  Arena* late_ = nullptr;             // for the keys found only as they are written
};

using CountyCache = PieceCache<CountyBytes, 1024>;
using BandModeCache = PieceCache<BandModeBytes, 16>;

std::string_view Stored(const std::array<char, sizeof(CountyRecord::county)>& county) {
  return UnpaddedView(county);
}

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
  bool waits = false; // it may be a county line, and the counties' neighbours are not yet read
  std::size_t counties[2] = {0, 0};
  int aliases[2] = {-1, -1};
};

// What a county text's reading takes beside the list: the neighbours for a county line, which
// ADIF's reading alone asks, and which may be given later.
enum class Lines { Skipped, Waiting, Read };

// Reads the stored text (as COU.FIX corrects it); a text naming two counties with '/' is read
// by the award's rules for county lines, given the counties' neighbours.
Reading ReadStored(std::string_view text, const CountyList& list, Lines lines,
                   const Adjacency* adjacency, const Corrections& corrections) {
  const std::string* corrected = corrections.Empty() ? nullptr : corrections.CountyOf(text);
  const std::string_view read = corrected ? std::string_view(*corrected) : text;
  Reading reading;
  reading.match = MatchCounty(read, list, Suggestions::Skipped);
  if (lines != Lines::Skipped && reading.match.kind == MatchKind::Unmatched &&
      read.find('/') != std::string_view::npos) {
    if (lines == Lines::Waiting) {
      reading.waits = true;
      return reading;
    }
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

// A county's CNTY after `to`: "MS,Jackson", or an Alaska borough's current ADIF code; false,
// with nothing added, for a county ADIF has no code for (an Alaska district).
bool AddCnty(std::string& to, const County& county, int alias) {
  if (county.state != "AK") {
    to += county.state;
    to += ',';
    to += county.name;
    return true;
  }
  // ADIF checks Alaska's codes: only a current borough's, never a district's.
  if (const auto code = AdifAlaskaCode(alias >= 0 ? county.aliases[static_cast<std::size_t>(alias)] : "")) {
    to += "AK,";
    to += *code;
    return true;
  }
  return false;
}

std::string_view DxccText(std::string_view state) {
  const int dxcc = DxccOfState(state);
  return dxcc == 6 ? "6" : dxcc == 110 ? "110" : "291";
}

// A county text's ADIF: its award fields (STATE, CNTY, USACA_COUNTIES, DXCC), then the text
// byte for byte; false, with nothing made, for a text that may be a county line while the
// neighbours are not yet read.
bool AdifCounty(const CountyBytes& key, const CountyList& list, const Adjacency* adjacency,
                const Corrections& corrections, Made& made) {
  std::string& out = made.pieces[0];
  std::string& cnty = made.scratch;
  const auto bytes = key.Bytes();
  const Reading reading = ReadStored(Stored(bytes), list, adjacency ? Lines::Read : Lines::Waiting,
                                     adjacency, corrections);
  if (reading.waits) return false;
  const CountyMatch& match = reading.match;
  if (reading.line) {
    // A county line: the first county as the contact's own, both as the award credits them.
    const County& first = list.Counties()[reading.counties[0]];
    const County& second = list.Counties()[reading.counties[1]];
    Field(out, "STATE", first.state);
    cnty.clear();
    if (AddCnty(cnty, first, reading.aliases[0])) {
      Field(out, "CNTY", cnty);
      cnty += ':';
      if (AddCnty(cnty, second, reading.aliases[1])) Field(out, "USACA_COUNTIES", cnty);
    } else {
      made.flags |= kDistrictOnly;
    }
    Field(out, "DXCC", DxccText(first.state));
  } else if (match.kind == MatchKind::County) {
    const County& c = list.Counties()[match.index];
    Field(out, "STATE", c.state);
    cnty.clear();
    if (AddCnty(cnty, c, match.alias)) {
      Field(out, "CNTY", cnty);
    } else {
      made.flags |= kDistrictOnly;
    }
    Field(out, "DXCC", DxccText(c.state));
  } else if (match.kind == MatchKind::NonTarget) {
    const NonTarget& place = list.NonTargets()[match.index];
    Field(out, "STATE", place.state);
    cnty.assign(place.state).append(",").append(place.name);
    Field(out, "CNTY", cnty);
    Field(out, "DXCC", DxccText(place.state));
  } else {
    // A state known without its county still tells where the station was.
    if (!match.state.empty()) {
      Field(out, "STATE", match.state);
      Field(out, "DXCC", DxccText(match.state));
    }
    made.flags |= kNotOnList;
  }
  // The record as stored, byte for byte, for a program that reads it back.
  cnty.clear();
  AddExactText(cnty, Stored(bytes));
  Field(made.pieces[1], "APP_COUNTYLOG_COUNTY", cnty);
  return true;
}

// A band and mode's ADIF: BAND, MODE and SUBMODE; then the stored band and mode byte for byte,
// which end the record.
bool AdifBandMode(const BandModeBytes& key, Made& made) {
  const CountyRecord record = key.Record();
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
  return true;
}

// A county text's CSV: its own cell; then its award's state, county and kind, which end the row.
bool CsvCounty(const CountyBytes& key, const CountyList& list, const Corrections& corrections,
               const TextForm& form, Made& made) {
  const auto bytes = key.Bytes();
  const CountyMatch match = ReadStored(Stored(bytes), list, Lines::Skipped, nullptr, corrections).match;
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
  made.pieces[0] = CsvField(TrimmedView(bytes), form);
  made.pieces[1] = ',' + state + ',' + CsvField(name, form) + ',' + award + "\r\n";
  return true;
}

// A band and mode's CSV cells.
bool CsvBandMode(const BandModeBytes& key, const TextForm& form, Made& made) {
  const CountyRecord record = key.Record();
  made.pieces[0] = std::to_string(record.Band()) + ',' + CsvField(TrimmedView(record.mode), form);
  return true;
}

constexpr std::uint64_t kEachByte = 0x0101010101010101u;

// Whether a byte of the word is below n (at most 128), or is n.
constexpr bool AnyBelow(std::uint64_t word, unsigned n) {
  return ((word - kEachByte * n) & ~word & kEachByte * 0x80) != 0;
}
constexpr bool AnyIs(std::uint64_t word, unsigned char c) { return AnyBelow(word ^ (kEachByte * c), 1); }

// Printable ASCII without a backslash in every byte: what CALL, QTH and the exact escape write
// as it is.
constexpr bool PlainWord(std::uint64_t word) {
  return (word & kEachByte * 0x80) == 0 && !AnyBelow(word, 32) && !AnyIs(word, 127) && !AnyIs(word, '\\');
}

// A fixed field of a record read a word at a time: its bytes without the blanks that pad it
// ([0, end)), without those before it too ([from, end)), and whether all its bytes are plain.
struct FieldBytes {
  std::size_t from = 0;
  std::size_t end = 0;
  bool plain = true;
};

template <std::size_t N>
FieldBytes ReadField(const std::array<char, N>& field) {
  static_assert(N >= 8);
  constexpr std::uint64_t kBlanks = kEachByte * ' ';
  const char* bytes = field.data();
  FieldBytes read;
  // The last word may overlap the one before it.
  for (std::size_t at = 0;; at += 8) {
    const std::size_t word = std::min(at, N - 8);
    read.plain = read.plain && PlainWord(RawWord(bytes + word));
    if (word == N - 8) break;
  }
  // From the end: the bytes after `end` are blanks, so a word that overlaps them sees blanks.
  for (std::size_t end = N;;) {
    const std::size_t at = end >= 8 ? end - 8 : 0;
    if (const std::uint64_t others = LowFirstWord(bytes + at) ^ kBlanks; others != 0) {
      read.end = at + 8 - static_cast<std::size_t>(std::countl_zero(others)) / 8;
      break;
    }
    if (at == 0) return read;  // all blanks
    end = at;
  }
  if (const std::uint64_t others = LowFirstWord(bytes) ^ kBlanks; others != 0) {
    read.from = static_cast<std::size_t>(std::countr_zero(others)) / 8;
  } else {
    read.from = 8;
    while (bytes[read.from] == ' ') ++read.from;  // stops at the byte before end
  }
  return read;
}

// A count of at most 99.
void SmallNumber(TextCursor& out, std::size_t n) {
  if (n >= 10) out.Add(static_cast<char>('0' + n / 10));
  out.Add(static_cast<char>('0' + n % 10));
}

// CALL or QTH: the field without the blanks around it as ADIF strings take it, ASCII 32..126,
// '?' for any other byte; nothing for a field of blanks.
template <std::size_t N>
void AdifTextField(TextCursor& out, std::string_view open, const std::array<char, N>& field,
                   const FieldBytes& read, int& replaced) {
  static_assert(N < 100 && N <= kSlack);
  if (read.end == read.from) return;
  out.Add(open);
  SmallNumber(out, read.end - read.from);
  out.Add('>');
  if (read.plain && read.from == 0) {
    std::memcpy(out.at, field.data(), N);  // the whole field: the blanks after are written over
    out.at += read.end;
  } else {
    for (std::size_t i = read.from; i < read.end; ++i) {
      const auto byte = static_cast<unsigned char>(field[i]);
      if (byte < 32 || byte > 126) {
        out.Add('?');
        ++replaced;
      } else {
        out.Add(field[i]);
      }
    }
  }
  out.Add(' ');
}

// A stored field byte for byte (without its padding), escaped where it must be; nothing for a
// field of blanks.
template <std::size_t N>
void ExactField(TextCursor& out, std::string_view open, const std::array<char, N>& field,
                const FieldBytes& read) {
  if (read.end == 0) return;
  if (read.plain) {
    out.Add(open);
    SmallNumber(out, read.end);
    out.Add('>');
    std::memcpy(out.at, field.data(), N);
    out.at += read.end;
    out.Add(' ');
  } else {
    Field(out, open, ExactText(std::string_view(field.data(), read.end)));
  }
}

}  // namespace

int DxccOfState(std::string_view state) {
  if (state == "AK") return 6;
  if (state == "HI") return 110;
  return 291;
}

struct AdifExport::Texts {
  explicit Texts(std::size_t records) : counties(records), bandModes(records) { learnt.reserve(records); }
  CountyCache counties;
  BandModeCache bandModes;
  std::vector<std::uint32_t> learnt;  // each record's county entry, in file order
  std::size_t written = 0;            // records written so far
};

AdifExport::AdifExport(const CountyList& list, const Corrections& corrections, std::size_t records)
    : list_(list), corrections_(corrections), texts_(std::make_unique<Texts>(records)) {}

AdifExport::~AdifExport() = default;

void AdifExport::Learn(std::span<const CountyRecord> records) {
  for (const CountyRecord& record : records) {
    texts_->learnt.push_back(texts_->counties.Learn(CountyBytes::Of(record)));
  }
}

void AdifExport::Prepare(unsigned threads) {
  texts_->counties.MakeAll(
      [&](const CountyBytes& key, Made& made) { return AdifCounty(key, list_, nullptr, corrections_, made); },
      threads);
}

void AdifExport::PrepareLines(const Adjacency& adjacency) {
  adjacency_ = &adjacency;
  texts_->counties.MakeLeft([&](const CountyBytes& key, Made& made) {
    return AdifCounty(key, list_, &adjacency, corrections_, made);
  });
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
  const auto makeCounty = [&](const CountyBytes& key, Made& made) {
    return AdifCounty(key, list_, adjacency_, corrections_, made);
  };
  // Where each record was learnt, while the log is given as it was.
  const std::size_t first = texts_->written;
  const std::size_t learnt = texts_->learnt.size() - std::min(first, texts_->learnt.size());
  const std::uint32_t* hints = texts_->learnt.data() + (texts_->learnt.size() - learnt);
  constexpr std::size_t kEntryAhead = 16, kPiecesAhead = 8;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CountyRecord& record = records[i];
    if (i + kEntryAhead < learnt) counties.Fetch(hints[i + kEntryAhead]);
    if (i + kPiecesAhead < learnt) counties.FetchPieces(hints[i + kPiecesAhead]);
    ++counts_.records;
    const CountyCache::Entry& place = i < learnt ? counties.Find(hints[i], CountyBytes::Of(record), makeCounty)
                                                 : counties.Find(CountyBytes::Of(record), makeCounty);
    const BandModeCache::Entry& bandMode = bandModes.Find(BandModeBytes::Of(record), AdifBandMode);
    counts_.notOnList += (place.flags & kNotOnList) != 0;
    counts_.districtOnly += (place.flags & kDistrictOnly) != 0;
    counts_.noBand += (bandMode.flags & kNoBand) != 0;
    counts_.noMode += (bandMode.flags & kNoMode) != 0;

    TextCursor out{buffer.Room(kRecordMost + kSlack + place.lengths[0] + place.lengths[1] +
                               bandMode.lengths[0] + bandMode.lengths[1])};
    const FieldBytes call = ReadField(record.callsign);
    const FieldBytes city = ReadField(record.city);
    AdifTextField(out, "<CALL:", record.callsign, call, counts_.replaced);
    AdifTextField(out, "<QTH:", record.city, city, counts_.replaced);
    CopyPiece(out, CountyCache::Piece(place, 0), place.lengths[0]);
    CopyPiece(out, BandModeCache::Piece(bandMode, 0), bandMode.lengths[0]);
    CopyPiece(out, CountyCache::Piece(place, 1), place.lengths[1]);
    ExactField(out, "<APP_COUNTYLOG_CALL:", record.callsign, call);
    ExactField(out, "<APP_COUNTYLOG_CITY:", record.city, city);
    CopyPiece(out, BandModeCache::Piece(bandMode, 1), bandMode.lengths[1]);
    buffer.RecordDone(out.at);
  }
  texts_->written = first + records.size();
}

struct CsvExport::Texts {
  explicit Texts(std::size_t records) : counties(records), bandModes(records) {}
  CountyCache counties;
  BandModeCache bandModes;
};

CsvExport::CsvExport(const CountyList& list, const Corrections& corrections, const TextForm& form,
                     std::size_t records)
    : list_(list), corrections_(corrections), form_(form),
      texts_(std::make_unique<Texts>(records)) {}

CsvExport::~CsvExport() = default;

void CsvExport::Learn(std::span<const CountyRecord> records) {
  for (const CountyRecord& record : records) {
    texts_->counties.Learn(CountyBytes::Of(record));
  }
}

void CsvExport::Prepare(unsigned threads) {
  texts_->counties.MakeAll(
      [&](const CountyBytes& key, Made& made) { return CsvCounty(key, list_, corrections_, form_, made); },
      threads);
}

void CsvExport::Begin(OutputBuffer& out) {
  out.Text() += "county,callsign,city,band,mode,state,award_county,award\r\n";
}

void CsvExport::Write(std::span<const CountyRecord> records, OutputBuffer& buffer) {
  CountyCache& counties = texts_->counties;
  BandModeCache& bandModes = texts_->bandModes;
  const auto makeCounty = [&](const CountyBytes& key, Made& made) {
    return CsvCounty(key, list_, corrections_, form_, made);
  };
  const auto makeBandMode = [&](const BandModeBytes& key, Made& made) { return CsvBandMode(key, form_, made); };
  for (const CountyRecord& record : records) {
    const CountyCache::Entry& place = counties.Find(CountyBytes::Of(record), makeCounty);
    const BandModeCache::Entry& bandMode = bandModes.Find(BandModeBytes::Of(record), makeBandMode);
    TextCursor out{buffer.Room(kRecordMost + kSlack + place.lengths[0] + place.lengths[1] +
                               bandMode.lengths[0])};
    CopyPiece(out, CountyCache::Piece(place, 0), place.lengths[0]);
    out.Add(',');
    CsvCell(out, TrimmedView(record.callsign), form_);
    out.Add(',');
    CsvCell(out, TrimmedView(record.city), form_);
    out.Add(',');
    CopyPiece(out, BandModeCache::Piece(bandMode, 0), bandMode.lengths[0]);
    CopyPiece(out, CountyCache::Piece(place, 1), place.lengths[1]);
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
