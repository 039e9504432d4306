// `countylog export`: the log as ADIF 3.1 (.adi) or as CSV.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/corrections.h"
#include "commands/output_file.h"
#include "commands/record_text.h"
#include "log/county_record.h"

namespace countylog {

// What the ADIF form could not carry, for the warnings.
struct ExportCounts {
  int records = 0;
  int noBand = 0;       // a band that is no ADIF band: no BAND field
  int noMode = 0;       // a mode ADIF has no value for: no MODE field
  int notOnList = 0;    // a county the award's list does not know: no CNTY
  int districtOnly = 0; // an Alaska district or former borough without a current ADIF code: no CNTY
  int replaced = 0;     // bytes outside ASCII 32..126 written as '?'
};

// Each writes into the buffer, record by record; the caller finishes it. timestamp:
// "YYYYMMDD HHMMSS" in UTC. The award's fields (STATE, CNTY, DXCC; the CSV's state and county)
// are those of each county text as COU.FIX corrects it; the stored fields stay.
// A county line (JACKSON/HARRISON-MS) gives CNTY of its first county and USACA_COUNTIES of
// both.
void ExportAdif(std::span<const CountyRecord> records, const CountyList& list,
                const Adjacency& adjacency, const Corrections& corrections,
                std::string_view timestamp, ExportCounts& counts, OutputBuffer& out);
void ExportCsv(std::span<const CountyRecord> records, const CountyList& list,
               const Corrections& corrections, const TextForm& form, OutputBuffer& out);

// The warnings for standard error, one line each.
std::vector<std::string> ExportWarnings(const ExportCounts& counts);

// ADIF's DXCC entity of a state: Alaska 6, Hawaii 110, the others 291.
int DxccOfState(std::string_view state);

}  // namespace countylog
