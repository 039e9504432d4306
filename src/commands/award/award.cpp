#include "commands/award/award.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <functional>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <numeric>

#include "commands/record_text.h"

namespace countylog {

namespace {

constexpr int kClassStep = 500;
constexpr int kLastStep = 3000;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string UpperTrimmed(std::string_view text) {
  std::string upper(Trim(text));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

TextReading FromMatch(CountyMatch match) {
  TextReading reading;
  reading.state = match.state;
  switch (match.kind) {
    case MatchKind::County:
      reading.kind = TextReading::Kind::County;
      reading.counties[0] = match.index;
      reading.aliases[0] = match.alias;
      break;
    case MatchKind::NonTarget:
      reading.kind = TextReading::Kind::NonTarget;
      reading.place = match.index;
      break;
    case MatchKind::Unmatched:
      reading.suggestions = std::move(match.suggestions);
      break;
  }
  return reading;
}

TextReading Unmatched(std::string reason, std::vector<std::size_t> suggestions = {}) {
  TextReading reading;
  reading.reason = std::move(reason);
  reading.suggestions = std::move(suggestions);
  return reading;
}

// The two halves of a county line: the second names its state; the first names its own, or
// is read in the second's state.
TextReading ReadCountyLine(std::string_view first, std::string_view second,
                           const CountyList& list, const Adjacency& adjacency,
                           Suggestions suggestions) {
  const CountyMatch right = MatchCounty(second, list, suggestions);
  if (right.kind == MatchKind::NonTarget) {
    return Unmatched("a county line names a place that is no target");
  }
  if (right.kind != MatchKind::County) {
    return Unmatched("no county matches " + std::string(second), right.suggestions);
  }
  const std::string& state = list.Counties()[right.index].state;
  CountyMatch left = MatchCounty(first, list, Suggestions::Skipped);
  if (left.kind != MatchKind::County) {
    const CountyMatch sameState = MatchCounty(std::string(first) + "-" + state, list, suggestions);
    if (left.kind == MatchKind::Unmatched || sameState.kind != MatchKind::Unmatched) {
      left = sameState;
    }
  }
  if (left.kind == MatchKind::NonTarget) {
    return Unmatched("a county line names a place that is no target");
  }
  if (left.kind != MatchKind::County) {
    return Unmatched("no county matches " + std::string(first), left.suggestions);
  }
  if (left.index == right.index) {
    // Two names of one award county (two boroughs of one Alaska district): that county.
    TextReading one;
    one.kind = TextReading::Kind::County;
    one.counties[0] = left.index;
    one.state = state;
    return one;
  }
  if (!adjacency.CountiesAdjoin(left.index, right.index)) {
    TextReading apart = Unmatched("do not adjoin");
    apart.state = state;
    return apart;
  }
  TextReading line;
  line.kind = TextReading::Kind::CountyLine;
  line.counties[0] = left.index;
  line.counties[1] = right.index;
  line.aliases[0] = left.alias;
  line.aliases[1] = right.alias;
  line.state = state;
  return line;
}

// Names in alphabetical order (then by state): the ranks the claims' ties are broken by.
template <typename Places>
std::vector<std::size_t> AlphabeticalRanks(const Places& places) {
  std::vector<std::string> keys;
  keys.reserve(places.size());
  for (const auto& place : places) {
    std::string key = UpperTrimmed(place.name);
    key += '\t';
    key += place.state;
    keys.push_back(std::move(key));
  }
  std::vector<std::size_t> order(places.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<std::size_t> rank(places.size());
  for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  return rank;
}

}  // namespace

int ClassReached(int worked, int total) {
  if (worked >= total) return total;
  const int reached = std::min(worked / kClassStep * kClassStep, kLastStep);
  return reached;
}

int NextClass(int worked, int total) {
  if (worked >= total) return 0;
  const int next = (worked / kClassStep + 1) * kClassStep;
  return next > kLastStep || next > total ? total : next;
}

TextReading ReadCountyText(std::string_view text, const CountyList& list,
                           const Adjacency& adjacency, Suggestions suggestions) {
  const std::string_view trimmed = Trim(text);
  const std::size_t slash = trimmed.find('/');
  if (slash == std::string_view::npos) return FromMatch(MatchCounty(text, list, suggestions));
  if (trimmed.find('/', slash + 1) != std::string_view::npos) {
    return Unmatched("a county line of more than two counties");
  }
  const std::string_view first = Trim(trimmed.substr(0, slash));
  const std::string_view second = Trim(trimmed.substr(slash + 1));
  if (first.empty() || second.empty()) return FromMatch(MatchCounty(text, list, suggestions));
  return ReadCountyLine(first, second, list, adjacency, suggestions);
}

const StateTally* AwardTally::State(std::string_view code) const {
  for (const StateTally& state : states) {
    if (state.state == code) return &state;
  }
  return nullptr;
}

namespace {

// A county field's 25 bytes to 64 bits, mixed well enough for a table of a power of two.
std::uint64_t FieldHash(const std::array<char, 25>& field) {
  std::uint64_t a = 0, b = 0, c = 0;
  std::memcpy(&a, field.data(), 8);
  std::memcpy(&b, field.data() + 8, 8);
  std::memcpy(&c, field.data() + 16, 8);
  const std::uint64_t d = static_cast<unsigned char>(field[24]);
  std::uint64_t h = (a ^ 0x9E3779B97F4A7C15u) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 31) ^ b) * 0x94D049BB133111EBu;
  h = (h ^ (h >> 29) ^ c) * 0xBF58476D1CE4E5B9u;
  h = (h ^ (h >> 32) ^ d) * 0x94D049BB133111EBu;
  return h ^ (h >> 29);
}

bool SameField(const std::array<char, 25>& a, const std::array<char, 25>& b) {
  std::uint64_t x[3], y[3];
  std::memcpy(x, a.data(), 24);
  std::memcpy(y, b.data(), 24);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2])) == 0 && a[24] == b[24];
}

// A slot of the texts' table: the hash's upper half, then the value; 0 is an empty slot.
constexpr std::uint32_t kOwnForm = std::uint32_t{1} << 31;  // a county's own form, no text yet
std::uint32_t SlotTag(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
std::uint32_t SlotValue(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }

// The most records counted: a record's text and its band and mode are numbers of 16 bits.
constexpr std::size_t kMostRecords = 0xFFFF;
// A text's nearest counties kept in its own places: the matcher offers no more.
constexpr std::size_t kNearestKept = 3;
// Below this many texts for each thread, starting one costs more than it saves; a text read
// without its nearest names takes a few times less.
constexpr std::size_t kTextsPerThread = 256;
constexpr std::size_t kTextsPerThreadWithoutNearest = 8 * kTextsPerThread;

// work(k) for each k handed over, while more are still being found: on at most threads - 1
// others, each started once perThread more are handed over (a thread the system will not
// start leaves its share to those that run), and on this thread once all are. The first
// failure is rethrown by Finish.
template <typename Work>
class ReadingAlong {
 public:
  ReadingAlong(unsigned threads, std::size_t perThread, Work work)
      : threads_(threads), perThread_(perThread), work_(std::move(work)) {}
  ReadingAlong(const ReadingAlong&) = delete;
  ReadingAlong& operator=(const ReadingAlong&) = delete;
  ~ReadingAlong() {
    failed_ = true;
    Stop();
  }

  // Work up to `count` may be done, of about `expected` in all.
  void HandOver(std::size_t count, std::size_t expected) {
    handed_.store(count, std::memory_order_release);
    Wake();
    while (helpers_.size() + 1 < threads_ && expected >= perThread_ * (helpers_.size() + 1) && !unstarted_) {
      try {
        helpers_.emplace_back([this] { Take(); });
      } catch (const std::system_error&) {
        unstarted_ = true;
      }
    }
  }
  // Until all handed over is done: what the work reads may then move.
  void Settle() {
    Take(false);
    while (!failed_ && done_.load(std::memory_order_acquire) < handed_.load(std::memory_order_relaxed)) {
      std::this_thread::yield();
    }
    Rethrow();
  }
  // All is handed over: done with the others.
  void Finish() {
    Take(false);
    Stop();
    Rethrow();
  }

 private:
  static constexpr std::size_t kBlock = 16;  // at a time: threads seldom meet on the counter

  // Blocks of what is handed over; `waiting`, the others wait for more until all is.
  void Take(bool waiting = true) {
    for (;;) {
      // Read before what it wakes for, so that a change after is not slept through.
      const unsigned woken = wakes_.load(std::memory_order_acquire);
      const std::size_t handed = handed_.load(std::memory_order_acquire);
      std::size_t from = next_.load(std::memory_order_relaxed);
      if (failed_) return;
      if (from >= handed) {
        if (!waiting || finished_.load(std::memory_order_acquire)) return;
        wakes_.wait(woken, std::memory_order_acquire);
        continue;
      }
      const std::size_t to = std::min(from + kBlock, handed);
      if (!next_.compare_exchange_weak(from, to, std::memory_order_relaxed)) continue;
      try {
        for (std::size_t k = from; k < to; ++k) work_(k);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureMade_);
        if (!failure_) failure_ = std::current_exception();
        failed_ = true;
      }
      done_.fetch_add(to - from, std::memory_order_release);
    }
  }
  void Wake() {
    wakes_.fetch_add(1, std::memory_order_release);
    wakes_.notify_all();
  }
  void Stop() {
    finished_.store(true, std::memory_order_release);
    Wake();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
  }
  void Rethrow() {
    if (failure_) std::rethrow_exception(failure_);
  }

  const unsigned threads_;
  const std::size_t perThread_;
  Work work_;
  std::atomic<std::size_t> handed_{0}, next_{0}, done_{0};
  std::atomic<unsigned> wakes_{0};
  std::atomic<bool> finished_{false}, failed_{false};
  bool unstarted_ = false;
  std::exception_ptr failure_;
  std::mutex failureMade_;
  std::vector<std::thread> helpers_;
};

}  // namespace

AwardLog::AwardLog(std::span<const CountyRecord> records, const CountyList& list,
                   const Adjacency& adjacency, Suggestions suggestions, unsigned threads)
    : AwardLog(
          records.size(),
          [records, given = false]() mutable {
            const bool first = !std::exchange(given, true);
            return first ? records : std::span<const CountyRecord>();
          },
          list, adjacency, suggestions, threads) {}

AwardLog::AwardLog(std::size_t recordCount, const RecordBlocks& blocks, const CountyList& list,
                   const Adjacency& adjacency, Suggestions suggestions, unsigned threads)
    : list_(list), adjacency_(adjacency) {
  const CountyRange counties = list.Counties();
  entries_.reserve(recordCount);
  // At most one text per record: room reserved is only address space until a text fills it.
  fields_.reserve(recordCount);
  readings_.reserve(recordCount);

  std::size_t held = 0;
  slots_.assign(std::bit_ceil(std::max<std::size_t>(64, (counties.size() + 256) * 2)), 0);
  std::vector<Field> ownForms(counties.size());
  const auto keyOf = [&](std::uint64_t slot) -> const Field& {
    const std::uint32_t value = SlotValue(slot);
    return value & kOwnForm ? ownForms[value & ~kOwnForm] : fields_[value - 1];
  };
  // The slot of the field, or the empty one where it goes.
  const auto slotOf = [&](const Field& field, std::uint32_t tag) -> std::uint64_t& {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      std::uint64_t& slot = slots_[i];
      if (slot == 0 || (SlotTag(slot) == tag && SameField(keyOf(slot), field))) return slot;
    }
  };
  const auto add = [&](std::uint64_t& slot, std::uint32_t tag, std::uint32_t value) {
    slot = std::uint64_t{tag} << 32 | value;
    if (++held * 10 <= slots_.size() * 7) return;
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t moved : old) {
      if (moved == 0) continue;
      std::size_t i = SlotTag(moved) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = moved;
    }
  };

  // A county's own stored form (JACKSON-MS), the commonest text by far, names that county;
  // every other text goes to the matcher.
  for (std::size_t i = 0; i < counties.size(); ++i) {
    Field& form = ownForms[i];
    form.fill(' ');
    if (StoredFormInto(counties[i], form) == 0) continue;
    const std::uint32_t tag = SlotTag(FieldHash(form));
    std::uint64_t& slot = slotOf(form, tag);
    if (slot == 0) add(slot, tag, static_cast<std::uint32_t>(kOwnForm | i));
  }

  // Each text the matcher must read is read alone, by a few threads while the log is still
  // being read; each reading is kept in its text's place, so the log is the same whatever the
  // threads. Its nearest counties go to the text's own places; the rare rest (a reason, more
  // counties than those places) is kept aside and put in place after, in the texts' order.
  std::vector<std::uint32_t> toRead;  // texts for the matcher
  toRead.reserve(recordCount);
  // Untouched until written: memory only where texts are read.
  std::unique_ptr<std::uint32_t[]> nearest(new std::uint32_t[toRead.capacity() * kNearestKept]);
  struct Aside {
    std::size_t k;
    TextReading reading;
  };
  std::vector<Aside> aside;
  std::mutex asideMade;
  const auto read = [&](std::size_t k) {
    TextReading reading = ReadCountyText(StoredText(toRead[k]), list, adjacency, suggestions);
    Reading& packed = readings_[toRead[k]];
    packed = Packed(reading);
    // Every place is written, so that all of them can be moved.
    std::uint32_t* places = nearest.get() + k * kNearestKept;
    const std::size_t kept = std::min(reading.suggestions.size(), kNearestKept);
    std::fill(std::copy_n(reading.suggestions.begin(), kept, places), places + kNearestKept, 0);
    if (reading.suggestions.size() <= kNearestKept) {
      packed.nearestAt = static_cast<std::uint32_t>(k * kNearestKept);
      if (reading.reason.empty()) return;
    }
    const std::lock_guard<std::mutex> lock(asideMade);
    aside.push_back({k, std::move(reading)});
  };
  ReadingAlong along(threads,
                     suggestions == Suggestions::Offered ? kTextsPerThread : kTextsPerThreadWithoutNearest,
                     read);
  // More texts than the log's count said (it grew since): the readers wait while the texts
  // and their places move.
  const auto roomForText = [&] {
    if (fields_.size() < fields_.capacity() && readings_.size() < readings_.capacity() &&
        toRead.size() < toRead.capacity()) {
      return;
    }
    along.HandOver(toRead.size(), toRead.size());
    along.Settle();
    fields_.reserve(fields_.size() * 2 + 64);
    readings_.reserve(readings_.size() * 2 + 64);
    toRead.reserve(toRead.size() * 2 + 64);
    std::unique_ptr<std::uint32_t[]> more(new std::uint32_t[toRead.capacity() * kNearestKept]);
    std::copy(nearest.get(), nearest.get() + toRead.size() * kNearestKept, more.get());
    nearest = std::move(more);
  };
  // Each distinct band and mode, by the band's and the mode's bytes: the last few met first.
  std::array<std::pair<std::uint64_t, std::uint16_t>, 256> recentKinds{};
  std::unordered_map<std::uint64_t, std::uint16_t> kindOf;
  std::unordered_map<std::uint32_t, std::uint16_t> modeOf;
  std::unordered_map<std::string, std::uint32_t> unknownIndex;
  // The mode of these three bytes: into modes_.
  const auto modeAt = [&](std::uint32_t modeBytes, const CountyRecord& record) -> std::uint16_t {
    const auto known = modeOf.find(modeBytes);
    if (known != modeOf.end()) return known->second;
    const std::string_view stored(record.mode.data(), record.mode.size());
    const ModeRow* row = FindMode(stored);
    Mode mode{-1, 0};
    if (row != nullptr) {
      mode.group = static_cast<std::int8_t>(row->group);
    } else {
      std::string upper = UpperTrimmed(stored);
      auto index = unknownIndex.find(upper);
      if (index == unknownIndex.end()) {
        index = unknownIndex.emplace(upper, static_cast<std::uint32_t>(unknownModes_.size())).first;
        unknownModes_.push_back(std::move(upper));
      }
      mode.unknown = index->second;
    }
    modes_.push_back(mode);
    return modeOf.emplace(modeBytes, static_cast<std::uint16_t>(modes_.size() - 1)).first->second;
  };
  // The table is looked at a few records ahead of the one read, so that its slot and text are
  // at hand by then.
  constexpr std::size_t kAhead = 8;
  std::array<std::uint32_t, kAhead> tags{};
  std::span<const CountyRecord> records;  // the block being read: only a block is held at once
  const auto lookAhead = [&](std::size_t r) {
    const std::uint32_t tag = SlotTag(FieldHash(records[r].county));
    tags[r % kAhead] = tag;
    __builtin_prefetch(&slots_[tag & (slots_.size() - 1)]);
  };
  while (!(records = blocks()).empty()) {
    // A record's text and its band and mode are two numbers of 16 bits: a log of 32,767
    // records has fewer of either.
    if (entries_.size() + records.size() > kMostRecords) {
      throw std::length_error("more records than the award log counts");
    }
    for (std::size_t r = 0; r < std::min(kAhead, records.size()); ++r) lookAhead(r);
    for (std::size_t r = 0; r < records.size(); ++r) {
      const CountyRecord& record = records[r];
      Entry entry{};
      const Field& field = record.county;
      const std::uint32_t tag = tags[r % kAhead];
      if (r + kAhead < records.size()) lookAhead(r + kAhead);

      std::uint64_t& slot = slotOf(field, tag);
      const std::uint32_t value = SlotValue(slot);
      if (slot != 0 && !(value & kOwnForm)) {
        entry.text = static_cast<std::uint16_t>(value - 1);
      } else {
        roomForText();
        const auto text = static_cast<std::uint32_t>(fields_.size());
        entry.text = static_cast<std::uint16_t>(text);
        fields_.push_back(field);
        Reading& reading = readings_.emplace_back();
        if (slot != 0) {
          reading.kind = static_cast<std::uint8_t>(TextReading::Kind::County);
          reading.counties[0] = value & ~kOwnForm;
          slot = std::uint64_t{tag} << 32 | (text + 1);
        } else {
          toRead.push_back(text);
          add(slot, tag, text + 1);
        }
      }

      const std::uint32_t modeBytes = static_cast<std::uint32_t>(static_cast<unsigned char>(record.mode[0])) |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(record.mode[1])) << 8 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(record.mode[2])) << 16 |
                                      std::uint32_t{1} << 24;
      const std::int16_t band = record.Band();
      const std::uint64_t kindBytes = std::uint64_t{modeBytes} << 16 | static_cast<std::uint16_t>(band);
      auto& recent = recentKinds[(kindBytes * 0x9E3779B97F4A7C15u) >> 56];
      if (recent.first != kindBytes) {
        auto known = kindOf.find(kindBytes);
        if (known == kindOf.end()) {
          kinds_.push_back({band, modeAt(modeBytes, record)});
          known = kindOf.emplace(kindBytes, static_cast<std::uint16_t>(kinds_.size() - 1)).first;
        }
        recent = {kindBytes, known->second};
      }
      entry.kind = recent.second;
      entries_.push_back(entry);
    }
    // As many more texts to read in the records to come as in those read: the helpers start
    // as soon as the first block shows a log with many.
    along.HandOver(toRead.size(), toRead.size() * std::max(recordCount, entries_.size()) / entries_.size());
  }

  along.Finish();
  nearest_.assign(nearest.get(), nearest.get() + toRead.size() * kNearestKept);
  std::sort(aside.begin(), aside.end(), [](const Aside& a, const Aside& b) { return a.k < b.k; });
  for (const Aside& kept : aside) {
    Reading& packed = readings_[toRead[kept.k]];
    if (kept.reading.suggestions.size() > kNearestKept) {
      packed.nearestAt = static_cast<std::uint32_t>(nearest_.size());
      nearest_.insert(nearest_.end(), kept.reading.suggestions.begin(),
                      kept.reading.suggestions.begin() + packed.nearestCount);
    }
    if (!kept.reading.reason.empty()) {
      reasons_.push_back(kept.reading.reason);
      packed.reason = static_cast<std::uint32_t>(reasons_.size());
    }
  }

  std::array<std::uint64_t, 1024> bandSeen{};
  for (const Kind& kind : kinds_) {
    const auto band = static_cast<std::uint16_t>(kind.band);
    bandSeen[band / 64] |= std::uint64_t{1} << (band % 64);
  }
  // Metres, longest first, then centimetres (stored negative), longest first.
  for (std::int32_t band = 32767; band > 0; --band) {
    if (bandSeen[static_cast<std::size_t>(band) / 64] == 0) {
      band -= band % 64;  // a word without one
      continue;
    }
    if (bandSeen[static_cast<std::size_t>(band) / 64] >> (band % 64) & 1) bands_.push_back(static_cast<std::int16_t>(band));
  }
  for (std::int32_t band = -32768; band < 0; ++band) {
    const auto at = static_cast<std::uint16_t>(band);
    if (bandSeen[at / 64] >> (at % 64) & 1) bands_.push_back(static_cast<std::int16_t>(band));
  }

  // The ranks break the claims' ties, and only no-target texts make claims.
  if (std::any_of(readings_.begin(), readings_.end(), [](const Reading& reading) {
        return reading.Kind() == TextReading::Kind::NonTarget;
      })) {
    countyRank_ = AlphabeticalRanks(list.Counties());
    placeRank_ = AlphabeticalRanks(list.NonTargets());
  }
  std::unordered_map<std::string_view, std::size_t> stateAt;
  for (std::size_t i = 0; i < list.States().size(); ++i) stateAt[list.States()[i]] = i;
  countyState_.reserve(list.Counties().size());
  for (const County& county : list.Counties()) countyState_.push_back(stateAt.at(county.state));
}

AwardLog::Reading AwardLog::Packed(const TextReading& reading) {
  Reading packed;
  packed.kind = static_cast<std::uint8_t>(reading.kind);
  for (int c = 0; c < 2; ++c) {
    packed.counties[c] = static_cast<std::uint32_t>(reading.counties[c]);
    packed.aliases[c] = static_cast<std::int16_t>(reading.aliases[c]);
  }
  if (reading.kind == TextReading::Kind::NonTarget) packed.counties[0] = static_cast<std::uint32_t>(reading.place);
  if (reading.state.size() > 2) throw std::logic_error("a state code of more than two letters");
  std::copy(reading.state.begin(), reading.state.end(), packed.state);
  packed.nearestCount = static_cast<std::uint8_t>(std::min<std::size_t>(reading.suggestions.size(), 255));
  return packed;
}

std::string_view AwardLog::StoredText(std::size_t text) const {
  std::string_view stored(fields_[text].data(), fields_[text].size());
  while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
  return stored;
}

TextReading AwardLog::ReadingOf(std::size_t text) const {
  const Reading& packed = readings_[text];
  TextReading reading;
  reading.kind = packed.Kind();
  if (reading.kind == TextReading::Kind::NonTarget) {
    reading.place = packed.counties[0];
  } else {
    for (int c = 0; c < 2; ++c) {
      reading.counties[c] = packed.counties[c];
      reading.aliases[c] = packed.aliases[c];
    }
  }
  reading.state.assign(packed.state, packed.state[0] == 0 ? 0 : packed.state[1] == 0 ? 1 : 2);
  reading.reason = ReasonOf(text);
  const std::span<const std::uint32_t> nearest = NearestOf(text);
  reading.suggestions.assign(nearest.begin(), nearest.end());
  return reading;
}

std::int64_t AwardLog::FindText(const Field& field) const {
  const std::uint32_t tag = SlotTag(FieldHash(field));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = tag & mask; slots_[i] != 0; i = (i + 1) & mask) {
    const std::uint32_t value = SlotValue(slots_[i]);
    // A county's own form the log never held names no text.
    if (SlotTag(slots_[i]) == tag && !(value & kOwnForm) && SameField(fields_[value - 1], field)) return value - 1;
  }
  return -1;
}

std::span<const std::uint32_t> AwardLog::NearestOf(std::size_t text) const {
  const Reading& packed = readings_[text];
  return std::span<const std::uint32_t>(nearest_).subspan(packed.nearestAt, packed.nearestCount);
}

std::string_view AwardLog::ReasonOf(std::size_t text) const {
  const Reading& packed = readings_[text];
  return packed.reason == 0 ? std::string_view() : std::string_view(reasons_[packed.reason - 1]);
}

bool AwardLog::Counted(const Entry& entry, const AwardFilter& filter) const {
  const Kind& kind = kinds_[entry.kind];
  if (filter.band && kind.band != *filter.band) return false;
  if (filter.group && modes_[kind.mode].group != static_cast<std::int8_t>(*filter.group)) return false;
  return true;
}

std::vector<std::uint8_t> AwardLog::CountedKinds(const std::vector<AwardFilter>& filters) const {
  std::vector<std::uint8_t> counted(filters.size() * kinds_.size());
  for (std::size_t f = 0; f < filters.size(); ++f) {
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
      counted[f * kinds_.size() + k] = Counted({0, static_cast<std::uint16_t>(k)}, filters[f]) ? 1 : 0;
    }
  }
  return counted;
}

// One tally under way: what it has counted, and where its texts and modes are in it.
struct AwardLog::Counting {
  AwardTally tally;
  // Counted straight into the tally's own rows.
  void Credit(std::size_t county, int number) {
    const int records = ++tally.records[county];
    if (records == 1) tally.firstRecord[county] = number;
    if (records == tally.filter.pass) tally.earnedBy[county] = number;
  }
  std::vector<std::uint16_t> textAt;  // into unmatched or noTarget, from 1; 0 for none
  std::vector<int> modeAt;  // into unknownModes
  std::vector<std::vector<int>> recordsOfPlace;
};

AwardLog::Counting AwardLog::Begin(const AwardFilter& filter) const {
  Counting counting;
  AwardTally& tally = counting.tally;
  tally.filter = filter;
  if (tally.filter.pass < 1) tally.filter.pass = 1;
  const std::size_t counties = list_.Counties().size();
  tally.total = static_cast<int>(counties);
  tally.records.assign(counties, 0);
  tally.firstRecord.assign(counties, 0);
  tally.earnedBy.assign(counties, 0);
  tally.placeRecords.assign(list_.NonTargets().size(), 0);
  counting.textAt.assign(readings_.size(), 0);
  counting.modeAt.assign(unknownModes_.size(), -1);
  counting.recordsOfPlace.resize(list_.NonTargets().size());
  return counting;
}

void AwardLog::Count(Counting& counting, std::size_t i, const Mode& mode,
                     const Reading& reading) const {
  AwardTally& tally = counting.tally;
  const int number = static_cast<int>(i + 1);
  const auto credit = [&](std::size_t county) { counting.Credit(county, number); };
  if (mode.group < 0) {
    int& at = counting.modeAt[mode.unknown];
    if (at < 0) {
      at = static_cast<int>(tally.unknownModes.size());
      tally.unknownModes.push_back({unknownModes_[mode.unknown], 0});
    }
    ++tally.unknownModes[static_cast<std::size_t>(at)].records;
  }
  for (int c = 0; c < reading.CountyCount(); ++c) {
    if (reading.aliases[c] >= 0) ++tally.aliasRecords[{reading.counties[c], reading.aliases[c]}];
    credit(reading.counties[c]);
  }
  const TextReading::Kind kind = reading.Kind();
  if (kind == TextReading::Kind::NonTarget) {
    ++tally.placeRecords[reading.counties[0]];
    counting.recordsOfPlace[reading.counties[0]].push_back(number);
  }
  if (kind == TextReading::Kind::NonTarget || kind == TextReading::Kind::Unmatched) {
    auto& texts = kind == TextReading::Kind::NonTarget ? tally.noTarget : tally.unmatched;
    const std::uint32_t text = entries_[i].text;
    // A text's place fits 16 bits: there are fewer texts than records.
    std::uint16_t& at = counting.textAt[text];
    if (at == 0) {
      texts.push_back({text, 0, number});
      at = static_cast<std::uint16_t>(texts.size());
    }
    ++texts[at - 1u].records;
  }
}

AwardTally AwardLog::Finish(Counting& counting) const {
  AwardTally& tally = counting.tally;
  tally.claimOf.assign(tally.records.size(), -1);
  if (tally.filter.claims) ChooseClaims(tally, counting.recordsOfPlace);
  tally.states.reserve(list_.States().size());
  for (const std::string& state : list_.States()) {
    tally.states.push_back({state, 0, 0, list_.StateTotal(state), {}});
  }
  for (std::size_t county = 0; county < tally.records.size(); ++county) {
    StateTally& state = tally.states[countyState_[county]];
    const int count = tally.Count(county);
    if (count > tally.highestPass) {
      tally.highestPass = count;
      tally.atHighestPass = 0;
    }
    if (count == tally.highestPass && count > 0) ++tally.atHighestPass;
    if (count >= tally.filter.pass) {
      ++state.worked;
      ++tally.worked;
      if (tally.records[county] == 0) {
        ++state.claimed;
        ++tally.claimed;
      }
    } else {
      state.needed.push_back(county);
    }
  }
  return std::move(tally);
}

AwardTally AwardLog::Tally(const AwardFilter& filter) const { return std::move(TallyEach({filter}).front()); }

struct AwardLog::Marking {
  std::vector<std::uint32_t> kindBits;  // per kind: the filters that count it
  std::vector<std::uint32_t> seen;      // per county
  std::vector<int> placeRecords;        // per filter, then per no-target place
  std::size_t places = 0;
};

bool AwardLog::Markable(const std::vector<AwardFilter>& filters) const {
  return filters.size() <= kMostMarked &&
         std::all_of(filters.begin(), filters.end(), [](const AwardFilter& f) { return f.pass <= 1; });
}

AwardLog::Marking AwardLog::BeginMarking(const std::vector<AwardFilter>& filters) const {
  Marking marking;
  const std::vector<std::uint8_t> counted = CountedKinds(filters);
  marking.kindBits.assign(kinds_.size(), 0);
  for (std::size_t f = 0; f < filters.size(); ++f) {
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
      if (counted[f * kinds_.size() + k]) marking.kindBits[k] |= std::uint32_t{1} << f;
    }
  }
  marking.seen.assign(list_.Counties().size(), 0);
  marking.places = list_.NonTargets().size();
  marking.placeRecords.assign(filters.size() * marking.places, 0);
  return marking;
}

void AwardLog::Mark(Marking& marking, const Entry& entry, const Reading& reading) const {
  const std::uint32_t bits = marking.kindBits[entry.kind];
  const TextReading::Kind kind = reading.Kind();
  if (kind == TextReading::Kind::NonTarget) {
    for (std::uint32_t rest = bits; rest != 0; rest &= rest - 1) {
      ++marking.placeRecords[static_cast<std::size_t>(std::countr_zero(rest)) * marking.places + reading.counties[0]];
    }
    return;
  }
  for (int c = 0; c < reading.CountyCount(); ++c) marking.seen[reading.counties[c]] |= bits;
}

std::vector<int> AwardLog::FinishMarking(const Marking& marking, const std::vector<AwardFilter>& filters) const {
  std::vector<int> worked;
  worked.reserve(filters.size());
  for (std::size_t f = 0; f < filters.size(); ++f) {
    const std::uint32_t bit = std::uint32_t{1} << f;
    int n = static_cast<int>(std::count_if(marking.seen.begin(), marking.seen.end(),
                                           [&](std::uint32_t seen) { return (seen & bit) != 0; }));
    const std::span<const int> placeRecords(marking.placeRecords.data() + f * marking.places, marking.places);
    // A claimed county has no record of its own: one worked at the first pass by its claim.
    if (filters[f].claims && std::any_of(placeRecords.begin(), placeRecords.end(), [](int r) { return r > 0; })) {
      std::vector<int> records(marking.seen.size());
      for (std::size_t c = 0; c < records.size(); ++c) records[c] = (marking.seen[c] & bit) != 0 ? 1 : 0;
      for (const std::vector<std::size_t>& claimed : ClaimedCounties(records, placeRecords)) {
        n += static_cast<int>(claimed.size());
      }
    }
    worked.push_back(n);
  }
  return worked;
}

void AwardLog::Walk(std::vector<Counting>& countings, const std::vector<std::uint8_t>& counted,
                    Marking* marking) const {
  // The commonest record by far names one county by its name, in a mode of a group: such
  // records are counted from two small tables, the rest from their readings.
  constexpr std::uint16_t kNotPlain = 0xFFFF;
  std::vector<std::uint16_t> plainCounty(readings_.size());
  std::size_t unmatched = 0, noTarget = 0;
  for (std::size_t t = 0; t < readings_.size(); ++t) {
    const Reading& reading = readings_[t];
    const bool plain = reading.Kind() == TextReading::Kind::County && reading.aliases[0] < 0 &&
                       reading.counties[0] < kNotPlain;
    plainCounty[t] = plain ? static_cast<std::uint16_t>(reading.counties[0]) : kNotPlain;
    unmatched += reading.Kind() == TextReading::Kind::Unmatched;
    noTarget += reading.Kind() == TextReading::Kind::NonTarget;
  }
  // Room for every such text at once.
  for (Counting& counting : countings) {
    counting.tally.unmatched.reserve(unmatched);
    counting.tally.noTarget.reserve(noTarget);
  }
  const std::size_t kinds = kinds_.size();
  // Per kind, in one word: the filters that mark it (a bit each), whether its mode is in a
  // group, and whether the first counting counts it.
  constexpr std::uint64_t kGrouped = std::uint64_t{1} << 32, kCountedFirst = std::uint64_t{1} << 33;
  std::vector<std::uint64_t> kindWords(kinds);
  for (std::size_t k = 0; k < kinds; ++k) {
    std::uint64_t word = marking != nullptr ? marking->kindBits[k] : 0;
    if (modes_[kinds_[k].mode].group >= 0) word |= kGrouped;
    if (!countings.empty() && counted[k]) word |= kCountedFirst;
    kindWords[k] = word;
  }
  std::uint32_t none = 0;
  std::uint32_t* const seen = marking != nullptr ? marking->seen.data() : &none;
  const std::size_t seenMask = marking != nullptr ? ~std::size_t{0} : 0;
  const auto slow = [&](std::size_t i) __attribute__((noinline)) {
    const Entry& entry = entries_[i];
    const Mode& mode = modes_[kinds_[entry.kind].mode];
    const Reading& reading = readings_[entry.text];
    if (marking != nullptr) Mark(*marking, entry, reading);
    for (std::size_t f = 0; f < countings.size(); ++f) {
      if (counted[f * kinds + entry.kind]) Count(countings[f], i, mode, reading);
    }
  };
  const Entry* const entries = entries_.data();
  const std::size_t count = entries_.size();
  const std::uint16_t* const plain = plainCounty.data();
  const std::uint64_t* const words = kindWords.data();
  if (countings.size() == 1) {
    // One filter: its rows at hand, nothing reloaded for each record.
    AwardTally& tally = countings.front().tally;
    int* const records = tally.records.data();
    int* const firstRecord = tally.firstRecord.data();
    int* const earnedBy = tally.earnedBy.data();
    const int pass = tally.filter.pass;
    for (std::size_t i = 0; i < count; ++i) {
      const Entry entry = entries[i];
      const std::uint16_t county = plain[entry.text];
      const std::uint64_t word = words[entry.kind];
      if (county == kNotPlain || !(word & kGrouped)) [[unlikely]] {
        slow(i);
        continue;
      }
      seen[county & seenMask] |= static_cast<std::uint32_t>(word);
      if (!(word & kCountedFirst)) continue;
      const int number = static_cast<int>(i + 1);
      const int held = ++records[county];
      if (held == 1) firstRecord[county] = number;
      if (held == pass) earnedBy[county] = number;
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Entry entry = entries[i];
    const std::uint16_t county = plain[entry.text];
    const std::uint64_t word = words[entry.kind];
    if (county == kNotPlain || !(word & kGrouped)) {
      slow(i);
      continue;
    }
    seen[county & seenMask] |= static_cast<std::uint32_t>(word);
    for (std::size_t f = 0; f < countings.size(); ++f) {
      if (counted[f * kinds + entry.kind]) countings[f].Credit(county, static_cast<int>(i + 1));
    }
  }
}

std::vector<AwardTally> AwardLog::TallyEach(const std::vector<AwardFilter>& filters) const {
  std::vector<Counting> countings;
  countings.reserve(filters.size());
  for (const AwardFilter& filter : filters) countings.push_back(Begin(filter));
  Walk(countings, CountedKinds(filters), nullptr);
  std::vector<AwardTally> tallies;
  tallies.reserve(filters.size());
  for (Counting& counting : countings) tallies.push_back(Finish(counting));
  return tallies;
}

AwardTally AwardLog::TallyBeside(const AwardFilter& filter, const std::vector<AwardFilter>& others,
                                 std::vector<int>& worked) const {
  if (!Markable(others)) {
    worked = WorkedEach(others);
    return Tally(filter);
  }
  // The marks first: their memory is little, and the tally's rows come after.
  Marking marking = BeginMarking(others);
  std::vector<Counting> countings;
  countings.push_back(Begin(filter));
  Walk(countings, CountedKinds({filter}), &marking);
  worked = FinishMarking(marking, others);
  return Finish(countings.front());
}

std::vector<int> AwardLog::WorkedEach(const std::vector<AwardFilter>& filters) const {
  if (Markable(filters)) {
    Marking marking = BeginMarking(filters);
    for (const Entry& entry : entries_) Mark(marking, entry, readings_[entry.text]);
    return FinishMarking(marking, filters);
  }
  const std::size_t counties = list_.Counties().size();
  const std::size_t places = list_.NonTargets().size();
  // Per filter, side by side: each county's counted records, then each place's.
  const std::size_t stride = counties + places;
  std::vector<int> counts(filters.size() * stride, 0);
  const std::vector<std::uint8_t> counted = CountedKinds(filters);
  for (const Entry& entry : entries_) {
    const Reading& reading = readings_[entry.text];
    const TextReading::Kind kind = reading.Kind();
    if (kind == TextReading::Kind::Unmatched) continue;
    const bool place = kind == TextReading::Kind::NonTarget;
    for (std::size_t f = 0; f < filters.size(); ++f) {
      if (!counted[f * kinds_.size() + entry.kind]) continue;
      int* count = counts.data() + f * stride;
      if (place) {
        ++count[counties + reading.counties[0]];
      } else {
        for (int c = 0; c < reading.CountyCount(); ++c) ++count[reading.counties[c]];
      }
    }
  }
  std::vector<int> worked;
  worked.reserve(filters.size());
  for (std::size_t f = 0; f < filters.size(); ++f) {
    const std::span<const int> records(counts.data() + f * stride, counties);
    const std::span<const int> placeRecords(counts.data() + f * stride + counties, places);
    const int pass = std::max(filters[f].pass, 1);
    int n = static_cast<int>(std::count_if(records.begin(), records.end(), [&](int r) { return r >= pass; }));
    // A claimed county has no record of its own: worked by its claim at the first pass only.
    if (filters[f].claims && pass == 1 &&
        std::any_of(placeRecords.begin(), placeRecords.end(), [](int r) { return r > 0; })) {
      for (const std::vector<std::size_t>& claimed : ClaimedCounties(records, placeRecords)) {
        n += static_cast<int>(claimed.size());
      }
    }
    worked.push_back(n);
  }
  return worked;
}

// A maximum matching of the no-target records onto the counties they adjoin that have no
// counted record: each record claims at most one county, each county is claimed once. Places
// with the fewest such counties go first, then alphabetically; each tries the counties in
// alphabetical order and may move an earlier claim to another county to make room, so the
// result is the same on every run and no other choice credits more counties.
std::vector<std::vector<std::size_t>> AwardLog::ClaimedCounties(std::span<const int> records,
                                                                std::span<const int> placeRecords) const {
  const std::size_t places = placeRecords.size();
  std::vector<std::vector<std::size_t>> choices(places);
  std::vector<std::size_t> order;
  for (std::size_t p = 0; p < places; ++p) {
    if (placeRecords[p] == 0) continue;
    for (const std::size_t county : adjacency_.CountiesNextTo({true, p})) {
      if (records[county] == 0) choices[p].push_back(county);
    }
    if (choices[p].empty()) continue;
    std::sort(choices[p].begin(), choices[p].end(),
              [&](std::size_t a, std::size_t b) { return countyRank_[a] < countyRank_[b]; });
    order.push_back(p);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return choices[a].size() != choices[b].size() ? choices[a].size() < choices[b].size()
                                                  : placeRank_[a] < placeRank_[b];
  });

  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::size_t, std::size_t> owner;  // county -> place
  std::vector<std::vector<std::size_t>> held(places);
  std::vector<char> visited(places, 0);
  const auto ownerOf = [&](std::size_t county) {
    const auto it = owner.find(county);
    return it == owner.end() ? kNone : it->second;
  };
  // One more county for place p, moving others' claims along a path where that is needed.
  const auto augment = [&](auto& self, std::size_t p) -> bool {
    visited[p] = 1;
    for (const std::size_t county : choices[p]) {
      if (ownerOf(county) == kNone) {
        owner[county] = p;
        held[p].push_back(county);
        return true;
      }
    }
    for (const std::size_t county : choices[p]) {
      const std::size_t q = ownerOf(county);
      if (q == p || visited[q]) continue;
      if (self(self, q)) {
        std::erase(held[q], county);
        owner[county] = p;
        held[p].push_back(county);
        return true;
      }
    }
    return false;
  };
  for (const std::size_t p : order) {
    while (held[p].size() < static_cast<std::size_t>(placeRecords[p])) {
      std::fill(visited.begin(), visited.end(), 0);
      if (!augment(augment, p)) break;
    }
  }
  for (std::vector<std::size_t>& counties : held) {
    std::sort(counties.begin(), counties.end(),
              [&](std::size_t a, std::size_t b) { return countyRank_[a] < countyRank_[b]; });
  }
  return held;
}

void AwardLog::ChooseClaims(AwardTally& tally,
                            const std::vector<std::vector<int>>& recordsOfPlace) const {
  const std::vector<std::vector<std::size_t>> held = ClaimedCounties(tally.records, tally.placeRecords);
  // Each place's counties, alphabetically, to its records in file order.
  for (std::size_t p = 0; p < held.size(); ++p) {
    for (std::size_t i = 0; i < held[p].size(); ++i) {
      tally.claims.push_back({recordsOfPlace[p][i], p, held[p][i]});
    }
  }
  std::sort(tally.claims.begin(), tally.claims.end(),
            [](const Claim& a, const Claim& b) { return a.record < b.record; });
  for (std::size_t i = 0; i < tally.claims.size(); ++i) {
    tally.claimOf[tally.claims[i].county] = static_cast<int>(i);
  }
}

int AwardLog::CountedRecords(std::size_t county, const AwardFilter& filter) const {
  int records = 0;
  for (const Entry& entry : entries_) {
    if (!Counted(entry, filter)) continue;
    const Reading& reading = readings_[entry.text];
    for (int c = 0; c < reading.CountyCount(); ++c) records += reading.counties[c] == county;
  }
  return records;
}

TextReading AwardLog::Read(std::string_view text, Suggestions suggestions) const {
  // The log's texts are its fields without their trailing blanks.
  if (text.size() <= Field().size() && (text.empty() || text.back() != ' ')) {
    Field field;
    field.fill(' ');
    std::copy(text.begin(), text.end(), field.begin());
    if (const std::int64_t held = FindText(field); held >= 0) {
      const Reading& reading = readings_[static_cast<std::size_t>(held)];
      if (reading.Kind() != TextReading::Kind::Unmatched || suggestions == Suggestions::Skipped ||
          reading.nearestCount > 0) {
        return ReadingOf(static_cast<std::size_t>(held));
      }
    }
  }
  return ReadCountyText(text, list_, adjacency_, suggestions);
}

std::string AwardLog::TextOfRecord(int record) const {
  return std::string(StoredText(entries_.at(static_cast<std::size_t>(record - 1)).text));
}

std::optional<std::int16_t> ParseBand(std::string_view text) {
  std::string lower(Trim(text));
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  int scale = 0;  // 0: as stored; 1: metres; 100: centimetres from metres; -1: centimetres
  std::string_view number = lower;
  if (number.ends_with("cm")) {
    number.remove_suffix(2);
    scale = -1;
  } else if (number.ends_with("m")) {
    number.remove_suffix(1);
    scale = 1;
  }
  if (number.empty()) return std::nullopt;
  const std::size_t dot = number.find('.');
  std::string_view whole = number.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : number.substr(dot + 1);
  if (!fraction.empty() && scale != 1) return std::nullopt;
  if (fraction.size() > 2 || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
  const bool negative = scale == 0 && whole.starts_with('-');
  if (negative) whole.remove_prefix(1);
  long value = 0;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 100000) return std::nullopt;
  }
  if (!fraction.empty()) {
    // Metres with a fraction are centimetres: 1.25m is stored as -125.
    long cm = value * 100;
    long digits = 0;
    for (const char c : fraction) {
      if (c < '0' || c > '9') return std::nullopt;
      digits = digits * 10 + (c - '0');
    }
    cm += fraction.size() == 1 ? digits * 10 : digits;
    value = -cm;
  } else if (scale == -1) {
    value = -value;
  } else if (negative) {
    value = -value;
  }
  if (value == 0 || value > 32767 || value < -32768) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

std::string BandName(std::int16_t band) {
  if (band >= 0) return std::to_string(band) + "m";
  const int centimetres = -static_cast<int>(band);
  if (centimetres < 100 || centimetres % 100 == 0) return std::to_string(centimetres) + "cm";
  // 1.25m, as ADIF names it.
  std::string name = std::to_string(centimetres / 100);
  name += '.';
  name += static_cast<char>('0' + centimetres % 100 / 10);
  name += static_cast<char>('0' + centimetres % 10);
  name += 'm';
  return name;
}

}  // namespace countylog
