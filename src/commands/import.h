// `countylog import`: an ADIF file's records as the log's records.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/adif/adif_reader.h"
#include "commands/award/county_list.h"
#include "commands/record_text.h"
#include "log/county_record.h"

namespace countylog {

// Room for records: a block of a mebibyte or more in huge pages where the system has them (one
// fault for a whole log's records, not one for each 4 KiB), a smaller one from the heap.
struct PlanAllocator {
  using value_type = CountyRecord;
  template <typename T>
  struct rebind {
    static_assert(std::is_same_v<T, CountyRecord>, "room for records only");
    using other = PlanAllocator;
  };
  CountyRecord* allocate(std::size_t count);
  void deallocate(CountyRecord* records, std::size_t count) noexcept;
  bool operator==(const PlanAllocator&) const = default;
};

// The log's records for an ADIF file, before any is written.
struct ImportPlan {
  std::vector<CountyRecord, PlanAllocator> records;
  // Adds one to records: past a few thousand, room for a whole log at once, rather than
  // doublings through the heap.
  void Keep(const CountyRecord& record);
  // The same for a record of zeros, to be filled in place.
  void Keep();
  int noCounty = 0;  // ADIF records without CNTY or USACA_COUNTIES
  int bandsStoredAsZero = 0;  // ADIF records whose band the log has no figure for
  int fieldsCut = 0;
  std::vector<std::string> notes;  // one line each: what was cut or refused, and where
};

// One log record for each county of each ADIF record: CNTY, or each county of USACA_COUNTIES,
// as NAME-ST in the log's letters (upper case; code page 437, else the base letter), one too
// long for the field as its county's short form; CALL, QTH, BAND as the log's figure (metres, or centimetres
// negative; from FREQ when there is no BAND), MODE in three characters. A record
// this program wrote carries its stored fields (APP_COUNTYLOG_), and those are taken byte for byte.
// The notes show record text as the charset takes it.
// The award's list, asked for only when a county is too long for the field (it costs memory
// most imports never need); nullptr when it cannot be had, and such a county is cut.
using CountyListSource = std::function<const CountyList*()>;
ImportPlan PlanImport(const AdifFile& file, const CountyListSource& list, Charset charset);
// The same for one ADIF record (number: 1-based in the file), added to plan.
void PlanRecord(const AdifRecordView& adif, std::size_t number, const CountyListSource& list,
                Charset charset, ImportPlan& plan);

}  // namespace countylog
