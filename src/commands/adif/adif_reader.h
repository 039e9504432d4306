// ADIF's tagged text form (.adi): fields <NAME:LENGTH[:TYPE]>DATA, records ended by <EOR>.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace countylog {

struct AdifField {
  std::string name;  // upper case
  std::string data;  // LENGTH bytes (or characters), at most kAdifDataHeld of them kept
};

struct AdifRecord {
  std::vector<AdifField> fields;
  std::size_t offset = 0;  // of its first tag
  // The data of a field by upper-case name; the last one when it is given twice.
  std::optional<std::string_view> Get(std::string_view upperName) const;
};

// A field as the reader holds it, valid until its next Next.
struct AdifFieldView {
  std::string_view name;  // upper case
  std::string_view data;  // as AdifField::data
};

// A record as the reader holds it: its fields in the reader's own memory, read in place from
// the input block where they lie whole in it, so that the usual field is never copied.
struct AdifRecordView {
  std::span<const AdifFieldView> fields;
  std::size_t offset = 0;  // of its first tag
};

struct AdifError {
  std::size_t record = 0;  // 1-based: the record being read
  std::size_t offset = 0;  // byte offset in the file
  std::string message;
};

struct AdifFile {
  std::vector<AdifRecord> records;
  std::optional<AdifError> error;  // the file was refused: no record of it may be used
  bool characterLengths = false;   // some length counted characters, not bytes
};

// A field's data beyond this is read past, not kept: no field the log stores comes near it.
inline constexpr std::size_t kAdifDataHeld = 64 * 1024;
// A record holding more than this (names, kept data and a little for each field) refuses the
// file: memory stays bounded whatever the file holds.
inline constexpr std::size_t kAdifRecordHeld = 1024 * 1024;
inline constexpr std::size_t kAdifNameLength = 1024;

// Where an ADIF file's bytes come from, piece by piece.
class AdifInput {
 public:
  virtual ~AdifInput() = default;
  // Up to size bytes into buffer: how many, 0 at the end, -1 with errno set on a failure.
  virtual ssize_t Read(char* buffer, std::size_t size) = 0;
};

// What AdifReader::Next found.
enum class AdifStep {
  Record,       // the next record
  HeaderEnded,  // the records given so far were the file's header: drop them
  End,          // the file ended after its last record
  Refused,      // the file is malformed (Error() says where): no record of it may be used
  InputFailed,  // the input could not be read (InputError() is the errno)
};

// Reads an ADIF file as a stream, one record at a time, holding one record and a block of
// input. Names are case-insensitive; text between fields is skipped; a header (anything
// before <EOH>) is optional. Lengths count bytes; where a byte length would end the data
// inside a UTF-8 character or before anything but a blank, a line end, a tag or the end of
// the file, and counting characters ends it cleanly, the length counts characters (as some
// programs write UTF-8 data). A malformed tag, data running past the end, a length that ends
// cleanly neither way or fields after the last <EOR> refuse the file.
class AdifReader {
 public:
  explicit AdifReader(AdifInput& input);
  AdifReader(const AdifReader&) = delete;
  AdifReader& operator=(const AdifReader&) = delete;

  AdifStep Next(AdifRecord& record);
  // The same without a copy: the record's fields stay valid until the next call.
  AdifStep Next(AdifRecordView& record);
  const AdifError& Error() const { return error_; }
  int InputError() const { return inputError_; }
  // Some field of the records given so far had its length in characters.
  bool CharacterLengths() const { return characterLengths_; }

 private:
  enum class Mode { Start, MaybeHeader, Records, HeaderScan, Finished };
  struct Tag {
    std::string name;
    bool hasLength = false;
    std::uint64_t length = 0;
  };
  // Where a field's name or data is held when not in place in the block: read across two
  // blocks, an upper-cased name, data read as characters, or a record's earlier fields when
  // the block is read again. Never moved once made, so that a view of it stays good.
  struct HeldField {
    std::string name, data;
  };
  // A name read at a place of a record before and the byte after it, as 64-bit words:
  // compared whole, not byte by byte.
  struct ExpectedName {
    std::uint64_t words[3] = {};
    std::uint64_t masks[3] = {};
    std::size_t size = 0;  // 0: none; else at most 24
    void Set(const char* bytes, std::size_t length);
    // The 24 bytes from at start with the same size bytes.
    bool Matches(const char* at) const;
  };
  // The last two names read at a place: a record that lacks a field (or has one more) shifts
  // the names after it, and the records around it are again as before.
  struct ExpectedNames {
    ExpectedName names[2];  // the one matched or read last first
    // The one that matches the 24 bytes from at, moved first, or nullptr.
    const ExpectedName* Match(const char* at);
    // The one to read a name into: the other, moved first.
    ExpectedName& Replace() {
      std::swap(names[0], names[1]);
      return names[0];
    }
  };
  enum class InPlace { Record, Stopped, TooLarge };
  struct InputFailure {};

  int Peek();
  void Advance() { ++at_; }
  std::size_t Offset() const { return base_ + at_; }
  bool Fill();
  bool SkipToTag();
  bool ReadTag(Tag& tag);
  void HoldFields();
  HeldField& Held(std::size_t field);
  bool ReadData(const Tag& tag, std::string_view name, std::string& data);
  bool SkipData(std::uint64_t length);
  AdifStep Fail(std::size_t offset);
  InPlace ReadInPlace(AdifRecordView& record, bool& inRecord, std::size_t& held);
  AdifStep Scan(AdifRecordView& record);
  AdifStep ScanHeader();
  AdifStep EndHeader();
  bool Malformed(std::string message);

  AdifInput& input_;
  std::unique_ptr<char[]> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::size_t base_ = 0;  // the file offset of buffer_[0]
  bool ended_ = false;
  int inputError_ = 0;
  Mode mode_ = Mode::Start;
  AdifStep finished_ = AdifStep::End;  // what every Next gives once Finished
  std::size_t records_ = 0;  // given since the header (or the start)
  bool characterLengths_ = false;
  std::string message_;
  AdifError error_;
  std::optional<AdifError> headerError_;  // held while the text read may yet be a header
  Tag tag_;  // the tag being read, its name's room kept
  // The record being read: its fields so far, and where each is held when not in the block.
  std::vector<AdifFieldView> views_;
  std::deque<HeldField> held_;
  std::size_t used_ = 0;
  std::size_t heldFields_ = 0;  // the record's first fields, all held
  std::vector<ExpectedNames> expected_;  // by place in the record
};

// A whole file in memory, read with AdifReader.
AdifFile ReadAdif(std::string_view text);

}  // namespace countylog
