// The in-memory index of counties: Shell-sorted keys, binary search on trimmed keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "log/county_record.h"
#include "log/log_file.h"

namespace countylog {

inline constexpr std::int16_t kMaxRecords = 32767;

// An entry as callers see it: the record's number and its 20-character key.
struct IndexEntry {
  std::int16_t recordNumber = 0;
  std::array<char, kKeyLength> key{};
};

class CountyIndex {
 public:
  CountyIndex(LogFile& log, Stop& stop) : log_(log), stop_(stop) {}

  // Takes the memory LoadIndex would, ending with "Out of memory" when it cannot: a run that
  // does this before opening the log leaves no log behind for want of memory.
  void TakeSpaceFirst(std::source_location where = std::source_location::current());
  // Fails with "Overflow" for a log of more than 32,767 whole records.
  void LoadIndex(std::source_location where = std::source_location::current());
  // Writes the record after the log's last whole record and gives it an entry. Other runs may
  // append to the same log: under the log's lock, the records they added since take their
  // entries first, so the count, the 32,767 limit and the next sort see them.
  // Deferred leaves the sync to one LogFile::SyncLog after many appends.
  void AppendCounty(const CountyRecord& record, SyncMode sync = SyncMode::Immediate,
                    std::source_location where = std::source_location::current());
  // Whether appended records take entries, or are only counted: a run that looks nothing up
  // afterwards spares each record its key (its look-ups, sorts and order then miss them).
  enum class Entries { Kept, Counted };
  // As AppendCounty for many records under one hold of the lock, in one write: as many as the
  // log has room for; written counts those on the file, also when it fails.
  void AppendCounties(std::span<const CountyRecord> records, std::size_t& written,
                      SyncMode sync = SyncMode::Immediate, Entries entries = Entries::Kept,
                      std::source_location where = std::source_location::current());
  // Before a look-up: one fstat of the log, and when other runs have added whole records since,
  // takes them in under the lock as an append does, then sorts as leaving Add Counties does.
  // Writes nothing. A log cut short under the run ends it with "Device I/O error".
  void TakeInOtherRuns(std::source_location where = std::source_location::current());
  void SortIndex();
  // Reads the record of the key equal to the text into found; a miss leaves found alone.
  bool FindCounty(std::string_view text, CountyRecord& found,
                  std::source_location where = std::source_location::current());

  std::int16_t RecordCount() const { return recordCount_; }
  bool Full() const { return recordCount_ >= kMaxRecords; }
  // Entry at 1-based position.
  IndexEntry Entry(int position) const {
    const Slot& slot = slots_[static_cast<std::size_t>(position - 1)];
    return IndexEntry{slot.recordNumber, keys_[slot.key]};
  }

 private:
  using Key = std::array<char, kKeyLength>;
  // A log holds few different counties: an entry names its key by number in keys_. After a
  // sort the numbers are the keys' ranks; keys first seen since then number on from there.
  // While SortIndex walks the gaps, key holds the entry's place in the sort instead.
  struct Slot {
    std::int16_t recordNumber;
    std::uint16_t key;
  };

  void AdoptRecords(std::int64_t wholeRecords, const std::source_location& where);
  void TakeSpace();
  void Add(std::int16_t recordNumber, const char* county);
  std::uint16_t KeyNumber(const char* key);
  void BuildKeyTable(std::size_t slots);
  void RankKeys();
  bool SortChainsInPlace(int gap);
  bool ArrangeByKey();
  void OrderKeyByPlace(int first, int end);

  LogFile& log_;
  Stop& stop_;
  std::int16_t recordCount_ = 0;
  std::vector<Slot> slots_;
  std::vector<Key> keys_;
  // keys_[0, rankedKeys_) are in key order.
  std::size_t rankedKeys_ = 0;
  // Taken once: the start-up's read buffer, the hash table of keys_ behind it, and the sort's
  // working space over both (the table is then built again when next needed).
  std::unique_ptr<std::uint16_t[]> scratch_;
  std::size_t tableSlots_ = 0;  // 0: the table is to be built again
};

}  // namespace countylog
