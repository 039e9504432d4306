// `countylog export`: the log as ADIF 3.1 (.adi) or as CSV.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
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

// The log as ADIF or CSV, read twice a block at a time in file order: first every record's
// county text is learnt, then the text of each distinct one made (by up to `threads` threads;
// the same whatever their number), then each record written into the buffer as it is given
// again (ADIF's header first; a band with a mode made as it is first met); the caller finishes
// the buffer. The award's fields
// (STATE, CNTY, DXCC; the CSV's state and county) are those of each county text as COU.FIX
// corrects it; the stored fields stay. A county line (JACKSON/HARRISON-MS) gives CNTY of its
// first county and USACA_COUNTIES of both. `records`: how many the log holds, at most, which
// sizes what is kept for each record and distinct text.
class AdifExport {
 public:
  AdifExport(const CountyList& list, const Corrections& corrections, std::size_t records);
  ~AdifExport();
  AdifExport(const AdifExport&) = delete;
  AdifExport& operator=(const AdifExport&) = delete;

  void Learn(std::span<const CountyRecord> records);
  // The texts that need no neighbours: every one but those that may be county lines.
  void Prepare(unsigned threads);
  // The rest, given the neighbours, which the records are then written with.
  void PrepareLines(const Adjacency& adjacency);
  void Prepare(const Adjacency& adjacency, unsigned threads) {
    Prepare(threads);
    PrepareLines(adjacency);
  }
  // timestamp: "YYYYMMDD HHMMSS" in UTC.
  void Begin(std::string_view timestamp, OutputBuffer& out);
  void Write(std::span<const CountyRecord> records, OutputBuffer& out);
  // What the records written so far could not carry.
  const ExportCounts& Counts() const { return counts_; }

 private:
  struct Texts;
  const CountyList& list_;
  const Corrections& corrections_;
  const Adjacency* adjacency_ = nullptr;
  std::unique_ptr<Texts> texts_;
  ExportCounts counts_;
};

class CsvExport {
 public:
  CsvExport(const CountyList& list, const Corrections& corrections, const TextForm& form,
            std::size_t records);
  ~CsvExport();
  CsvExport(const CsvExport&) = delete;
  CsvExport& operator=(const CsvExport&) = delete;

  void Learn(std::span<const CountyRecord> records);
  void Prepare(unsigned threads);
  void Begin(OutputBuffer& out);
  void Write(std::span<const CountyRecord> records, OutputBuffer& out);

 private:
  struct Texts;
  const CountyList& list_;
  const Corrections& corrections_;
  const TextForm form_;
  std::unique_ptr<Texts> texts_;
};

// A step of work that either of two threads may do, whichever comes to it first; the other
// waits for it to end. What the step throws is kept for Finish.
class SharedStep {
 public:
  // Does the step unless another thread has taken it.
  template <typename Step>
  void Run(const Step& step) {
    int free = kFree;
    if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acq_rel)) return;
    try {
      step();
    } catch (...) {
      failure_ = std::current_exception();
    }
    state_.store(kDone, std::memory_order_release);
    state_.notify_all();
  }
  // Waits until the step is done, here when no other thread has taken it; throws what it threw.
  template <typename Step>
  void Finish(const Step& step) {
    Run(step);
    if (!Wait()) std::rethrow_exception(failure_);
  }
  // Waits until whoever took the step is done; false when it threw.
  bool Wait() const {
    for (int state; (state = state_.load(std::memory_order_acquire)) != kDone;) {
      state_.wait(state, std::memory_order_acquire);
    }
    return !failure_;
  }

 private:
  static constexpr int kFree = 0, kTaken = 1, kDone = 2;
  std::atomic<int> state_{kFree};
  std::exception_ptr failure_;
};

// The threads export makes its texts with: a few, as the machine has cores.
unsigned ExportThreads();

// The warnings for standard error, one line each.
std::vector<std::string> ExportWarnings(const ExportCounts& counts);

// ADIF's DXCC entity of a state: Alaska 6, Hawaii 110, the others 291.
int DxccOfState(std::string_view state);

}  // namespace countylog
