// `countylog progress`: the award's counties worked, state by state, and what is left, as the
// award engine counts them under the filters given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/record_text.h"
#include "log/county_record.h"

namespace countylog {

struct StateProgress {
  std::string state;
  int worked = 0;   // claims included
  int claimed = 0;
  int total = 0;
  std::vector<std::size_t> needed;  // counties not worked, in the list's order
};

// A text's nearest counties, in order: most have three or fewer, held in place; only a longer
// list takes memory of its own.
class SuggestedCounties {
 public:
  SuggestedCounties() = default;
  SuggestedCounties(std::initializer_list<std::size_t> counties);
  explicit SuggestedCounties(std::span<const std::uint32_t> counties);
  SuggestedCounties(const SuggestedCounties& other) : SuggestedCounties(std::span(other.begin(), other.size())) {}
  SuggestedCounties(SuggestedCounties&&) noexcept = default;
  SuggestedCounties& operator=(const SuggestedCounties& other);
  SuggestedCounties& operator=(SuggestedCounties&&) noexcept = default;

  const std::uint32_t* begin() const { return more_ ? more_.get() : held_.data(); }
  const std::uint32_t* end() const { return begin() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint32_t operator[](std::size_t i) const { return begin()[i]; }

 private:
  std::uint32_t size_ = 0;
  std::array<std::uint32_t, 3> held_{};
  std::unique_ptr<std::uint32_t[]> more_;  // all of them, when more than held_ holds
};

// A text of at most N bytes, held in place: a county field's (25), a state's code (2).
template <std::size_t N>
class InlineText {
 public:
  InlineText() = default;
  InlineText(std::string_view text) : size_(static_cast<std::uint8_t>(text.size())) {
    if (text.size() > N) throw std::length_error("a text longer than its place");
    text.copy(bytes_.data(), text.size());
  }
  InlineText(const char* text) : InlineText(std::string_view(text)) {}
  InlineText(const std::string& text) : InlineText(std::string_view(text)) {}
  operator std::string_view() const { return std::string_view(bytes_.data(), size_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  friend bool operator==(const InlineText& a, std::string_view b) { return std::string_view(a) == b; }

 private:
  static_assert(N < 256);
  std::array<char, N> bytes_{};
  std::uint8_t size_ = 0;
};

// A text that is seldom there: nothing held when empty.
class RareText {
 public:
  RareText() = default;
  RareText(std::string_view text) : text_(text.empty() ? nullptr : std::make_unique<std::string>(text)) {}
  RareText(const char* text) : RareText(std::string_view(text)) {}
  RareText(const std::string& text) : RareText(std::string_view(text)) {}
  RareText(const RareText& other) : RareText(std::string_view(other)) {}
  RareText(RareText&&) noexcept = default;
  RareText& operator=(const RareText& other) {
    if (this != &other) *this = RareText(other);
    return *this;
  }
  RareText& operator=(RareText&&) noexcept = default;
  operator std::string_view() const { return text_ ? std::string_view(*text_) : std::string_view(); }
  std::size_t size() const { return text_ ? text_->size() : 0; }
  bool empty() const { return !text_; }
  friend bool operator==(const RareText& a, std::string_view b) { return std::string_view(a) == b; }

 private:
  std::unique_ptr<std::string> text_;
};

// A stored text that credits nothing, with its number of records: a few words, since a log
// may hold thousands.
struct TextCount {
  InlineText<25> text;           // as stored: a county field's bytes at most
  int records = 0;
  SuggestedCounties suggestions;  // Unmatched: nearest counties
  std::size_t place = 0;          // NonTarget: into NonTargets()
  RareText reason;                // Unmatched: why, beyond matching no county
  InlineText<2> state;            // the state the text names; empty when none
};

// A no-target record credited to an adjoining county.
struct ClaimLine {
  int record = 0;
  std::string text;  // the record's county text as stored
  std::size_t place = 0;
  std::size_t county = 0;
};

// One band or mode group: the counties worked on it alone.
struct EndorsementRow {
  std::string name;  // "20m", "SSB"
  bool band = true;
  int worked = 0;
  int total = 0;
};

struct Progress {
  AwardFilter filter;
  int worked = 0;   // distinct counties, claims included
  int claimed = 0;  // of them, through claims alone
  int total = 0;    // 3,077
  int highestPass = 0;    // the most records of one county
  int atHighestPass = 0;  // the counties worked that many times
  std::vector<StateProgress> states;  // every state of the list, in its order
  std::vector<TextCount> unmatched;   // in the order first met in the log
  std::vector<TextCount> noTarget;
  std::vector<ClaimLine> claims;      // in record order
  std::vector<ModeTally> unknownModes;
  std::vector<EndorsementRow> endorsements;  // without a filter: each band, then each group
};

// The progress under the filter; endorsements adds a row per band of the log and per group.
Progress ComputeProgress(const AwardLog& log, const AwardFilter& filter, bool endorsements);
// The endorsement rows alone: each band of the log, then each group, under the filter.
std::vector<EndorsementRow> Endorsements(const AwardLog& log, const AwardFilter& filter, int total);

// The award's next tier after `worked`: every 500 up to 3,000, then all; 0 when all are worked.
int NextTier(int worked, int total);

enum class ProgressFormat { Text, Csv, Json };
struct ProgressOptions {
  std::vector<std::string> states;  // upper case; empty: all
  bool needed = false;
  bool passGiven = false;  // --pass was given: no line for the highest pass under way
  ProgressFormat format = ProgressFormat::Text;
  TextForm form;  // record text for the reader at hand
};

std::string FormatProgress(const Progress& progress, const CountyList& list,
                           const ProgressOptions& options);

// "on 20m, in CW, pass 2": the filter in words, empty for none.
std::string FilterWords(const AwardFilter& filter);

}  // namespace countylog
