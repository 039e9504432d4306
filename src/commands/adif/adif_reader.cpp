#include "commands/adif/adif_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace countylog {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
// No file holds more bytes than this; a longer figure is simply too long.
constexpr std::uint64_t kLongestLength = std::numeric_limits<std::int64_t>::max() / 10;
// What a record's fields cost beyond their bytes, roughly: the field and its two strings.
constexpr std::size_t kFieldCost = 32;

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// A name holds no blank, control byte or separator of the tag.
constexpr std::array<bool, 256> kNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = 33; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] = c != 127 && c != '<' && c != '>' && c != ':' && c != ',' &&
                                         c != '{' && c != '}';
  }
  return table;
}();

bool IsNameChar(int c) { return c >= 0 && kNameChars[static_cast<std::size_t>(c)]; }

// The same with a name's lower-case letters told apart, for reading a name in one pass.
enum NameByte : unsigned char { kNotName = 0, kName = 1, kLowerName = 2 };
constexpr std::array<unsigned char, 256> kNameBytes = [] {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = !kNameChars[c] ? kNotName : c >= 'a' && c <= 'z' ? kLowerName : kName;
  }
  return table;
}();

// What may follow a field's data: a blank, a line end or the next tag.
constexpr std::array<bool, 256> kEndsData = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {' ', '\t', '\r', '\n', '\v', '\f', '<'}) table[c] = true;
  return table;
}();

bool EndsData(int c) { return c >= 0 && kEndsData[static_cast<std::size_t>(c)]; }

// Counts the characters of UTF-8 text fed to it a piece at a time, and whether it is well formed
// so far (no overlong form, surrogate or code point past U+10FFFF).
class Utf8Count {
 public:
  void Feed(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte < 0x80 && pending_ == 0) {
        ++characters_;
      } else {
        Feed(byte);
      }
    }
  }

  void Feed(unsigned char byte) {
    if (!valid_) return;
    if (pending_ == 0) {
      if (byte < 0x80) {
        ++characters_;
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        Expect(1, 0x80, 0xBF);
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        Expect(2, byte == 0xE0 ? 0xA0 : 0x80, byte == 0xED ? 0x9F : 0xBF);
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        Expect(3, byte == 0xF0 ? 0x90 : 0x80, byte == 0xF4 ? 0x8F : 0xBF);
      } else {
        valid_ = false;
      }
      return;
    }
    if (byte < low_ || byte > high_) {
      valid_ = false;
      return;
    }
    low_ = 0x80;
    high_ = 0xBF;
    if (--pending_ == 0) ++characters_;
  }

  bool Valid() const { return valid_; }
  // Whole characters so far; none is left unfinished.
  bool Complete() const { return pending_ == 0; }
  std::uint64_t Characters() const { return characters_; }

 private:
  void Expect(int pending, unsigned char low, unsigned char high) {
    pending_ = pending;
    low_ = low;
    high_ = high;
  }

  std::uint64_t characters_ = 0;
  int pending_ = 0;
  unsigned char low_ = 0x80;
  unsigned char high_ = 0xBF;
  bool valid_ = true;
};

// Whether a view starts in the block (or just past its end, as empty data may).
bool InBlock(const char* at, const char* block) {
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  return address >= start && address - start <= kBlock;
}

class TextInput final : public AdifInput {
 public:
  explicit TextInput(std::string_view text) : text_(text) {}
  ssize_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size());
    std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view text_;
};

}  // namespace

void AdifReader::ExpectedName::Set(const char* bytes, std::size_t length) {
  size = length <= sizeof words ? length : 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t from = i * 8;
    const std::size_t take = from < size ? std::min<std::size_t>(8, size - from) : 0;
    words[i] = masks[i] = 0;
    std::memcpy(&words[i], bytes + from, take);
    std::memset(&masks[i], 0xFF, take);
  }
}

[[gnu::always_inline]] inline bool AdifReader::ExpectedName::Matches(const char* at) const {
  // Word by word, each loaded on its own: kept in registers. Most names fill one word.
  const auto differs = [&](std::size_t i) {
    std::uint64_t word;
    std::memcpy(&word, at + i * 8, 8);
    return (word ^ words[i]) & masks[i];
  };
  if (size <= 8) return size != 0 && differs(0) == 0;
  return (differs(0) | differs(1) | differs(2)) == 0;
}

[[gnu::always_inline]] inline const AdifReader::ExpectedName* AdifReader::ExpectedNames::Match(const char* at) {
  if (names[0].Matches(at)) return &names[0];
  if (!names[1].Matches(at)) return nullptr;
  std::swap(names[0], names[1]);
  return &names[0];
}

std::optional<std::string_view> AdifRecord::Get(std::string_view upperName) const {
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (it->name == upperName) return it->data;
  }
  return std::nullopt;
}

// Bytes after the block that the in-place reading may look at, whatever they hold, before it
// finds that they lie past the block's end.
constexpr std::size_t kBlockSlack = 8;

AdifReader::AdifReader(AdifInput& input)
    : input_(input), buffer_(std::make_unique<char[]>(kBlock + kBlockSlack)) {}

bool AdifReader::Fill() {
  if (ended_) return false;
  // The block is read over: the record's fields read in place move out of it first.
  HoldFields();
  base_ += end_;
  at_ = end_ = 0;
  for (;;) {
    const ssize_t n = input_.Read(buffer_.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      inputError_ = errno;
      throw InputFailure{};
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

void AdifReader::HoldFields() {
  const char* const block = buffer_.get();
  // Those before heldFields_ are held already: a record read a byte at a time costs no more
  // than one read whole.
  for (std::size_t i = heldFields_; i < used_; ++i) {
    AdifFieldView& view = views_[i];
    // A view of the field's own string is held already; one of the block is copied out.
    if (InBlock(view.name.data(), block)) {
      HeldField& held = Held(i);
      held.name.assign(view.name);
      view.name = held.name;
    }
    if (InBlock(view.data.data(), block)) {
      HeldField& held = Held(i);
      held.data.assign(view.data);
      view.data = held.data;
    }
  }
  heldFields_ = used_;
}

AdifReader::HeldField& AdifReader::Held(std::size_t field) {
  while (held_.size() <= field) held_.emplace_back();
  return held_[field];
}

int AdifReader::Peek() {
  if (at_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[at_]);
}

bool AdifReader::Malformed(std::string message) {
  message_ = std::move(message);
  return false;
}

// To the next '<', left unread; false at the end of the file.
bool AdifReader::SkipToTag() {
  for (;;) {
    if (at_ == end_ && !Fill()) return false;
    const void* found = std::memchr(buffer_.get() + at_, '<', end_ - at_);
    if (found != nullptr) {
      at_ = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.get());
      return true;
    }
    at_ = end_;
  }
}

// Reads <NAME[:LENGTH[:TYPE]]> from its '<'. A failure leaves the byte that ended it unread.
bool AdifReader::ReadTag(Tag& tag) {
  tag.name.clear();
  tag.hasLength = false;
  tag.length = 0;
  Advance();
  int c;
  while ((c = Peek()) >= 0 && IsNameChar(c)) {
    if (tag.name.size() == kAdifNameLength) return Malformed("a tag name of more than 1,024 characters");
    tag.name += UpperChar(static_cast<char>(c));
    Advance();
  }
  if (tag.name.empty()) return Malformed("a tag without a name");
  if (c == ':') {
    Advance();
    bool digits = false;
    std::uint64_t length = 0;
    while ((c = Peek()) >= 0 && IsDigit(c)) {
      if (length > kLongestLength) return Malformed("field " + tag.name + " runs past the end of the file");
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
      digits = true;
      Advance();
    }
    if (!digits) return Malformed("field " + tag.name + " has no length");
    tag.hasLength = true;
    tag.length = length;
    if (c == ':') {
      Advance();
      while ((c = Peek()) >= 0 && IsNameChar(c)) Advance();
    }
  }
  if (c < 0) return Malformed("the file ends inside a tag");
  if (c != '>') return Malformed("a malformed tag <" + tag.name);
  Advance();
  return true;
}

// The data of a field just after its tag: LENGTH bytes, or LENGTH characters where only that
// reading ends it before a blank, a line end, a tag or the end of the file.
bool AdifReader::ReadData(const Tag& tag, std::string_view name, std::string& data) {
  // Characters are counted only when the bytes do not end the data; a field held whole can
  // be counted then, a longer one is counted on the way.
  const bool held = tag.length <= kAdifDataHeld;
  Utf8Count count;
  std::uint64_t left = tag.length;
  while (left > 0) {
    if (at_ == end_ && !Fill()) {
      return Malformed("field " + std::string(name) + " runs past the end of the file");
    }
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, end_ - at_));
    const char* bytes = buffer_.get() + at_;
    if (data.size() < kAdifDataHeld) data.append(bytes, std::min(take, kAdifDataHeld - data.size()));
    if (!held) count.Feed(bytes, take);
    at_ += take;
    left -= take;
  }
  const int next = Peek();
  if (next < 0 || EndsData(next)) return true;

  if (held) count.Feed(data.data(), data.size());
  const std::string unended =
      "the data of field " + std::string(name) + " does not end where its length says";
  if (!count.Valid()) return Malformed(unended);
  while (count.Characters() < tag.length || !count.Complete()) {
    const int c = Peek();
    if (c < 0) return Malformed(unended);
    count.Feed(static_cast<unsigned char>(c));
    if (!count.Valid()) return Malformed(unended);
    if (data.size() < kAdifDataHeld) data += static_cast<char>(c);
    Advance();
  }
  const int after = Peek();
  if (after >= 0 && !EndsData(after)) return Malformed(unended);
  characterLengths_ = true;
  return true;
}

bool AdifReader::SkipData(std::uint64_t length) {
  while (length > 0) {
    if (at_ == end_ && !Fill()) return false;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, end_ - at_));
    at_ += take;
    length -= take;
  }
  return true;
}

AdifStep AdifReader::Fail(std::size_t offset) {
  error_ = AdifError{records_ + 1, offset, message_};
  if (mode_ == Mode::MaybeHeader) {
    // Text before an <EOH> is free: the error stands only if no <EOH> follows.
    headerError_ = error_;
    mode_ = Mode::HeaderScan;
    return ScanHeader();
  }
  mode_ = Mode::Finished;
  finished_ = AdifStep::Refused;
  return finished_;
}

// Header text is free text: the header ends at the first <EOH> tag; without one, what was read
// as records stands, with its error.
AdifStep AdifReader::ScanHeader() {
  for (;;) {
    if (!SkipToTag()) {
      error_ = *headerError_;
      mode_ = Mode::Finished;
      finished_ = AdifStep::Refused;
      return finished_;
    }
    Tag& tag = tag_;
    if (!ReadTag(tag)) continue;
    if (std::string_view(tag.name) == "EOH") {
      headerError_.reset();
      return EndHeader();
    }
    // A header field's data may hold '<'.
    if (tag.hasLength && !SkipData(tag.length)) {
      error_ = *headerError_;
      mode_ = Mode::Finished;
      finished_ = AdifStep::Refused;
      return finished_;
    }
  }
}

AdifStep AdifReader::EndHeader() {
  mode_ = Mode::Records;
  records_ = 0;
  characterLengths_ = false;
  return AdifStep::HeaderEnded;
}

// The usual fields at speed, read in place while each lies whole in the block: from the next
// '<' within the block, <NAME:LENGTH[:TYPE]>, its name one of the last two at this place of
// the records before or read in place, then bytes ended cleanly where the length says. Stops,
// leaving the tag to the byte by byte reading, at anything else: no change in what is read.
AdifReader::InPlace AdifReader::ReadInPlace(AdifRecordView& record, bool& inRecord, std::size_t& held) {
  const char* const block = buffer_.get();
  const char* const end = block + end_;
  const char* p = block + at_;
  const auto byte = [](const char* at) { return static_cast<unsigned char>(*at); };
  // Kept in registers while the loop runs: the views' stores could alias the members. The
  // field to come has its view and its expected names at view and place, as many of either
  // as room.
  std::size_t size = held;
  std::size_t offset = record.offset;
  std::size_t used = used_;
  std::size_t room = std::min(views_.size(), expected_.size());
  // Set here only within room; else where room is made.
  AdifFieldView* view = used < room ? views_.data() + used : nullptr;
  ExpectedNames* place = used < room ? expected_.data() + used : nullptr;
  // A record is begun once it has a field.
  const auto stop = [&](InPlace how) {
    at_ = static_cast<std::size_t>(p - block);
    used_ = used;
    held = size;
    inRecord = inRecord || used > 0;
    record.offset = offset;
    return how;
  };
  const auto begin = [&] {
    if (used == 0 && !inRecord) offset = base_ + static_cast<std::size_t>(p - block);
  };
  for (;;) {
    if (p == end) return stop(InPlace::Stopped);
    // Fields are mostly one blank or line end apart. Tested byte by byte, not added as a
    // figure: where the next field starts never waits for the byte before it.
    if (*p != '<') {
      ++p;
      if (p == end || *p != '<') {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (p == nullptr) {
          p = end;
          return stop(InPlace::Stopped);
        }
      }
    }
    // Fields read byte by byte may have taken views past the expected names.
    if (used >= room) {
      views_.resize(std::max(views_.size(), used + 1));
      expected_.resize(std::max(expected_.size(), used + 1));
      room = std::min(views_.size(), expected_.size());
      view = views_.data() + used;
      place = expected_.data() + used;
    }
    // The name: one expected at this place when its bytes and the byte after it are the
    // same, else read.
    const char* name = p + 1;
    const char* q = name;
    std::string_view nameText;
    const ExpectedName* known = end - name >= 24 ? place->Match(name) : nullptr;
    if (known != nullptr) {
      q += known->size - 1;
      nameText = std::string_view(name, static_cast<std::size_t>(q - name));
    } else {
      unsigned char seen = kName;
      for (unsigned char kind; q < end && (kind = kNameBytes[byte(q)]) != kNotName; ++q) seen |= kind;
      const auto length = static_cast<std::size_t>(q - name);
      if (q == end || length == 0 || length > kAdifNameLength) return stop(InPlace::Stopped);
      nameText = std::string_view(name, length);
      ExpectedName& read = place->Replace();
      if (seen & kLowerName) {
        // Held upper case; the data may yet lie in place.
        std::string& upper = Held(used).name;
        upper.assign(nameText);
        for (char& c : upper) c = UpperChar(c);
        nameText = upper;
        read = ExpectedName{};
      } else {
        read.Set(name, length + 1);
      }
    }
    // <EOR> ends the record; <EOH>, either with a length, or a field without one is left to
    // the byte by byte reading. q is now the byte after the name, within the block.
    if (nameText.size() == 3 && (nameText == "EOR" || nameText == "EOH")) {
      if (*q != '>' || nameText != "EOR") return stop(InPlace::Stopped);
      begin();
      p = q + 1;
      return stop(InPlace::Record);
    }
    if (*q != ':') return stop(InPlace::Stopped);
    const char* digits = ++q;
    std::uint64_t length = 0;
    // A figure's bytes may lie past the block's end (in its slack): q then stops past it too.
    const auto digit = [&](std::ptrdiff_t at) { return static_cast<unsigned>(byte(q + at)) - '0'; };
    const unsigned first = digit(0);
    const unsigned second = digit(1);
    if (first <= 9 && second > 9) {
      // The usual figures of one or two digits, without a loop.
      length = first;
      q += 1;
    } else if (first <= 9 && second <= 9 && digit(2) > 9) {
      length = first * 10 + second;
      q += 2;
    } else {
      // A figure of more digits than this is left to the reading that tells what is wrong.
      while (q < end && *q >= '0' && *q <= '9' && q - digits < 18) {
        length = length * 10 + static_cast<std::uint64_t>(*q - '0');
        ++q;
      }
      if (q == digits) return stop(InPlace::Stopped);
    }
    if (q >= end) return stop(InPlace::Stopped);
    if (*q == ':') {
      ++q;
      while (q < end && kNameChars[byte(q)]) ++q;
      if (q == end) return stop(InPlace::Stopped);
    }
    if (*q != '>') return stop(InPlace::Stopped);
    const char* data = q + 1;
    if (length >= static_cast<std::uint64_t>(end - data)) return stop(InPlace::Stopped);
    if (!EndsData(byte(data + length))) return stop(InPlace::Stopped);
    begin();
    *view = {nameText, std::string_view(data, static_cast<std::size_t>(length))};
    ++view;
    ++place;
    ++used;
    p = data + length;
    size += nameText.size() + static_cast<std::size_t>(length) + kFieldCost;
    if (size > kAdifRecordHeld) return stop(InPlace::TooLarge);
  }
}

AdifStep AdifReader::Scan(AdifRecordView& record) {
  used_ = heldFields_ = 0;
  const auto give = [&](AdifStep step) {
    record.fields = step == AdifStep::Record ? std::span<const AdifFieldView>(views_.data(), used_)
                                             : std::span<const AdifFieldView>();
    used_ = heldFields_ = 0;
    return step;
  };
  bool inRecord = false;
  std::size_t held = 0;
  Tag& tag = tag_;
  for (;;) {
    switch (ReadInPlace(record, inRecord, held)) {
      case InPlace::Record:
        ++records_;
        return give(AdifStep::Record);
      case InPlace::TooLarge:
        message_ = "a record of more than 1 MiB";
        return give(Fail(record.offset));
      case InPlace::Stopped:
        break;
    }
    // One tag read byte by byte: across the block's end, or anything unusual.
    if (!SkipToTag()) {
      if (inRecord) {
        message_ = "the last record is not ended by <EOR>";
        return give(Fail(record.offset));
      }
      mode_ = Mode::Finished;
      finished_ = AdifStep::End;
      return give(finished_);
    }
    const std::size_t tagStart = Offset();
    if (!ReadTag(tag)) return give(Fail(tagStart));
    if (!inRecord) record.offset = tagStart;
    if (tag.name == "EOR") {
      ++records_;
      return give(AdifStep::Record);
    }
    if (tag.name == "EOH") {
      if (mode_ == Mode::MaybeHeader) return give(EndHeader());
      // Header fields given without header text: what came before was the header.
      if (records_ > 0) {
        message_ = "<EOH> after the first record";
        return give(Fail(tagStart));
      }
      used_ = heldFields_ = 0;
      inRecord = false;
      held = 0;
      characterLengths_ = false;
      continue;
    }
    if (!tag.hasLength) {
      message_ = "field <" + tag.name + "> has no length";
      return give(Fail(tagStart));
    }
    if (used_ == views_.size()) views_.emplace_back();
    HeldField& own = Held(used_);
    own.name.swap(tag.name);
    own.data.clear();
    if (!ReadData(tag, own.name, own.data)) return give(Fail(tagStart));
    views_[used_] = {own.name, own.data};
    held += own.name.size() + own.data.size() + kFieldCost;
    if (held > kAdifRecordHeld) {
      message_ = "a record of more than 1 MiB";
      return give(Fail(record.offset));
    }
    ++used_;
    inRecord = true;
  }
}

AdifStep AdifReader::Next(AdifRecordView& record) {
  record.offset = 0;
  record.fields = {};
  try {
    if (mode_ == Mode::Start) {
      // Records start at the first tag when the file starts with one; else after <EOH>, or,
      // when there is none, at the first tag after all.
      const int first = Peek();
      mode_ = first == '<' || first < 0 ? Mode::Records : Mode::MaybeHeader;
    }
    if (mode_ == Mode::Finished || mode_ == Mode::HeaderScan) {
      return mode_ == Mode::Finished ? finished_ : ScanHeader();
    }
    return Scan(record);
  } catch (const InputFailure&) {
    used_ = heldFields_ = 0;
    record.fields = {};
    mode_ = Mode::Finished;
    finished_ = AdifStep::InputFailed;
    return finished_;
  }
}

AdifStep AdifReader::Next(AdifRecord& record) {
  AdifRecordView view;
  const AdifStep step = Next(view);
  record.offset = view.offset;
  record.fields.resize(view.fields.size());
  for (std::size_t i = 0; i < view.fields.size(); ++i) {
    record.fields[i].name.assign(view.fields[i].name);
    record.fields[i].data.assign(view.fields[i].data);
  }
  return step;
}

AdifFile ReadAdif(std::string_view text) {
  TextInput input(text);
  AdifReader reader(input);
  AdifFile file;
  AdifRecord record;
  for (;;) {
    switch (reader.Next(record)) {
      case AdifStep::Record:
        file.records.push_back(std::move(record));
        record = AdifRecord{};
        continue;
      case AdifStep::HeaderEnded:
        file.records.clear();
        continue;
      case AdifStep::End:
        file.characterLengths = reader.CharacterLengths();
        return file;
      case AdifStep::Refused:
      case AdifStep::InputFailed:
        file.records.clear();
        file.error = reader.Error();
        return file;
    }
  }
}

}  // namespace countylog
