#include "commands/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <future>
#include <new>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "commands/adif/adif_reader.h"
#include "commands/award/adjacency.h"
#include "commands/award/award_states.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "commands/award/progress.h"
#include "commands/command_log.h"
#include "commands/corrections.h"
#include "commands/export.h"
#include "commands/import.h"
#include "commands/list.h"
#include "commands/record_text.h"
#include "log/system_calls.h"

namespace countylog {

namespace {

std::string Count(long n, const char* one, const char* many) {
  return Thousands(n) + " " + (n == 1 ? one : many);
}

std::string UtcTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d %H%M%S", &utc);
  return buffer;
}

// An ADIF file, or standard input, through its descriptor.
class DescriptorInput final : public AdifInput {
 public:
  explicit DescriptorInput(int fd) : fd_(fd) {}
  ssize_t Read(char* buffer, std::size_t size) override { return ::read(fd_, buffer, size); }

 private:
  int fd_;
};

// Memory ran out once records were written: how many, said without taking any.
int SayOutOfMemoryAfter(const CommandIo& io, std::size_t added) {
  char line[96];
  const int n = std::snprintf(line, sizeof line, ": out of memory after adding %zu record%s\n", added,
                              added == 1 ? "" : "s");
  (void)WriteAllTo(io.err, io.name);
  if (n > 0) (void)WriteAllTo(io.err, std::string_view(line, static_cast<std::size_t>(n)));
  return 1;
}

// The county list, or the reason on standard error.
bool LoadList(const CommandIo& io, CountyList& list) {
  try {
    list = CountyList::LoadDefault();
    return true;
  } catch (const std::bad_alloc&) {
    throw;  // every command reports it alike
  } catch (const std::exception& e) {
    io.Say(e.what());
    return false;
  }
}

}  // namespace

bool WriteAllTo(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> ResultsFailure(const CommandIo& io, const std::string& output,
                                          const OutputProducer& produce) {
  PosixOutputCalls calls;
  if (output.empty() || output == "-") {
    DescriptorSink sink(calls, io.out);
    produce(sink);
    if (sink.Failure() == 0) return std::nullopt;
    return std::string("standard output: ") + std::strerror(sink.Failure());
  }
  if (const std::optional<std::string> failure = WriteOutputFile(calls, output, produce)) {
    return Shown(output, io.charset) + ": " + *failure;
  }
  return std::nullopt;
}

bool WriteResults(const CommandIo& io, const std::string& output, const OutputProducer& produce) {
  const std::optional<std::string> failure = ResultsFailure(io, output, produce);
  if (failure) io.Say(*failure);
  return !failure;
}

bool OutputAllowed(const CommandIo& io, const std::string& output) {
  if (output.empty() || output == "-") return true;
  PosixOutputCalls calls;
  if (const std::optional<std::string> failure = CheckOutputFile(calls, output)) {
    io.Say(Shown(output, io.charset) + ": " + *failure);
    return false;
  }
  return true;
}

void CommandIo::Say(std::string_view line) const {
  std::string text = name + ": ";
  text += line;
  text += '\n';
  (void)WriteAllTo(err, text);
}

LogNotice CommandIo::Notice() const {
  return [this](const std::string& line) { Say(line); };
}

bool CommandIo::Write(std::string_view text) const {
  if (WriteAllTo(out, text)) return true;
  Say(std::string("standard output: ") + std::strerror(errno));
  return false;
}

int RunProgress(const ProgressArgs& args, const CommandIo& io) {
  CountyList list;
  if (!LoadList(io, list)) return 1;
  ProgressOptions options;
  options.needed = args.needed;
  options.passGiven = args.passGiven;
  options.form = {io.charset, args.raw ? CsvCells::Raw : CsvCells::Guarded};
  options.format = args.format == "csv"    ? ProgressFormat::Csv
                   : args.format == "json" ? ProgressFormat::Json
                                           : ProgressFormat::Text;
  for (const std::string& state : args.states) {
    // The command line took only the award's states: a list without one is no list of it.
    if (IsStateWithoutTargets(state) ? !list.IsStateCode(state) : list.StateTotal(state) == 0) {
      io.Say("the county list has no county of " + Shown(state, io.charset));
      return 1;
    }
    options.states.push_back(state);
  }
  return SayingFailures(io, [&] {
    PosixSystemCalls system;
    const Corrections corrections = ReadCorrections(io, list);
    // Read only for a county line or a claim.
    const Adjacency adjacency = Adjacency::LoadDefaultWhenAsked(list);
    // The log a block at a time: never held whole.
    LogRecordReader reader(system, io.Notice());
    std::vector<CountyRecord> block(kCountedBlock);
    const AwardLog log(reader.Count(), CorrectedBlocks(reader, block, corrections), list, adjacency);
    // The endorsement table belongs to the award as a whole, not to one band or group.
    const bool endorsements = !args.filter.band && !args.filter.group;
    const Progress progress = ComputeProgress(log, args.filter, endorsements);
    return io.Write(FormatProgress(progress, list, options)) ? 0 : 1;
  });
}

int RunExport(const ExportArgs& args, const CommandIo& io) {
  if (!OutputAllowed(io, args.output)) return 1;
  PosixSystemCalls system;
  const bool csv = args.format == "csv";
  const TextForm form{io.charset, args.raw ? CsvCells::Raw : CsvCells::Guarded};
  CountyList list;
  Corrections corrections;
  Adjacency adjacency;
  std::optional<LogRecordReader> log;
  std::optional<AdifExport> adif;
  std::optional<CsvExport> table;
  // The log a block at a time, read twice: its texts learnt and made before anything is
  // written, then each record written.
  std::vector<CountyRecord> block(1024);
  const auto each = [&](const auto& take) {
    for (std::span<const CountyRecord> records; !(records = log->Next(block)).empty();) take(records);
  };
  // What the log's opening says, kept for its turn.
  std::vector<std::string> notices;
  std::optional<std::string> unopened;
  try {
    log.emplace(system, [&notices](const std::string& line) { notices.push_back(line); });
    if (csv) {
      table.emplace(list, corrections, form, log->Count());
    } else {
      adif.emplace(list, corrections, log->Count());
    }
  } catch (const std::runtime_error& failure) {
    unopened = failure.what();
  }
  // Learning the log needs no list: another thread learns it while this one reads the list,
  // then (ADIF) reads the neighbours that county lines are read by; a step it has not come to
  // is done here. Failures are said in the order of reading: the list, COU.FIX, the log, the
  // neighbours.
  SharedStep listing, learning, neighbouring;
  const auto readList = [&] { list = CountyList::LoadDefault(); };
  const auto learn = [&] {
    if (csv) {
      each([&](std::span<const CountyRecord> records) { table->Learn(records); });
    } else {
      each([&](std::span<const CountyRecord> records) { adif->Learn(records); });
    }
  };
  const auto readNeighbours = [&] { adjacency = Adjacency::LoadDefault(list); };
  std::future<void> helper;
  try {
    helper = std::async(std::launch::async, [&] {
      if (!unopened) learning.Run(learn);
      if (!csv && listing.Wait()) neighbouring.Run(readNeighbours);
    });
  } catch (const std::system_error&) {
    // No thread to be had: every step here.
  }
  try {
    listing.Finish(readList);
  } catch (const std::bad_alloc&) {
    throw;  // every command reports it alike
  } catch (const std::exception& e) {
    io.Say(e.what());
    return 1;
  }
  try {
    corrections = ReadCorrections(io, list);
    const LogNotice notice = io.Notice();
    for (const std::string& line : notices) notice(line);
    if (unopened) throw CommandFailure(*unopened);
    learning.Finish(learn);
    if (csv) {
      table->Prepare(ExportThreads());
    } else {
      // Only a county line waits for the neighbours.
      adif->Prepare(ExportThreads());
      neighbouring.Finish(readNeighbours);
      adif->PrepareLines(adjacency);
    }
    log->Restart();
  } catch (const std::runtime_error& failure) {
    io.Say(failure.what());
    return 1;
  }
  std::optional<std::string> failure;
  try {
    failure = ResultsFailure(io, args.output, [&](ByteSink& sink) {
      OutputBuffer buffer(sink);
      if (csv) {
        table->Begin(buffer);
        each([&](std::span<const CountyRecord> records) { table->Write(records, buffer); });
      } else {
        adif->Begin(UtcTimestamp(), buffer);
        each([&](std::span<const CountyRecord> records) { adif->Write(records, buffer); });
      }
      (void)buffer.Finish();
    });
  } catch (const CommandFailure& readFailure) {
    // The log could not be read to its end: a file asked for is left as it was.
    io.Say(readFailure.what());
    return 1;
  }
  // The warnings count the whole log, written or not; the failure comes after them.
  if (!csv) {
    for (const std::string& warning : ExportWarnings(adif->Counts())) io.Say("warning: " + warning);
  }
  if (failure) io.Say(*failure);
  return failure ? 1 : 0;
}

int RunImport(const ImportArgs& args, const CommandIo& io) {
  PosixSystemCalls system;
  return RunImport(args, io, system);
}

int RunImport(const ImportArgs& args, const CommandIo& io, SystemCalls& system) {
  const std::string source = args.file == "-" ? "standard input" : Shown(args.file, io.charset);
  const bool standardInput = args.file == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(args.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    io.Say(source + ": " + std::strerror(errno));
    return 1;
  }
  struct Closer {
    int fd;
    bool own;
    ~Closer() {
      if (own) (void)::close(fd);
    }
  } closer{fd, !standardInput};

  CountyList list;
  if (args.newOnly && !LoadList(io, list)) return 1;
  // Else loaded only for a county too long for the field, which its short form replaces.
  enum class ListState { Unread, Read, Failed } listState =
      args.newOnly ? ListState::Read : ListState::Unread;
  const CountyListSource listSource = [&]() -> const CountyList* {
    if (listState == ListState::Unread) listState = LoadList(io, list) ? ListState::Read : ListState::Failed;
    return listState == ListState::Read ? &list : nullptr;
  };
  // A county the log holds: the award's county when it is one, else the text itself.
  const auto heldKey = [&](const CountyRecord& record) {
    const CountyMatch match = MatchCounty(StoredCounty(record), list, Suggestions::Skipped);
    if (match.kind == MatchKind::County) return std::string("#").append(std::to_string(match.index));
    std::string upper = Trimmed(record.county);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper;
  };
  // Counties of the log, and those this import takes: --new-only takes each once.
  std::unordered_set<std::string> logCounties, takenCounties;
  if (args.newOnly && CommandLog::Exists()) {
    try {
      for (const CountyRecord& record : ReadLogRecords(system, LogNotice{})) logCounties.insert(heldKey(record));
    } catch (const CommandFailure& failure) {
      io.Say(failure.what());
      return 1;
    }
  }

  // The file as a stream: only the records to be written are kept, and never more than a log
  // holds; the rest are counted. Nothing is written before the whole file is known good.
  ImportPlan plan;
  std::size_t adifRecords = 0;
  long held = 0, leftOut = 0;
  // Notes wait for the file's end (a refused file has none) unless they grow large.
  constexpr std::size_t kNotesHeld = 64 * 1024;
  std::size_t notesBytes = 0;
  bool notesFlowing = false;
  DescriptorInput input(fd);
  AdifReader reader(input);
  AdifRecordView adif;
  for (bool reading = true; reading;) {
    switch (reader.Next(adif)) {
      case AdifStep::Record: {
        ++adifRecords;
        std::size_t kept = plan.records.size();
        const std::size_t planned = kept;
        const std::size_t notesBefore = plan.notes.size();
        PlanRecord(adif, adifRecords, listSource, io.charset, plan);
        for (std::size_t i = planned; i < plan.records.size(); ++i) {
          std::string key;
          if (args.newOnly) {
            key = heldKey(plan.records[i]);
            if (logCounties.contains(key) || takenCounties.contains(key)) {
              ++held;
              continue;
            }
          }
          if (kept == static_cast<std::size_t>(kMaxRecords)) {
            ++leftOut;
            continue;
          }
          if (args.newOnly) takenCounties.insert(std::move(key));
          // Most records stay where they were planned.
          if (kept != i) plan.records[kept] = plan.records[i];
          ++kept;
        }
        plan.records.resize(kept);
        for (std::size_t i = notesBefore; i < plan.notes.size(); ++i) notesBytes += plan.notes[i].size();
        if (notesFlowing || notesBytes > kNotesHeld) {
          for (const std::string& note : plan.notes) io.Say(note);
          plan.notes.clear();
          notesBytes = 0;
          notesFlowing = true;
        }
        break;
      }
      case AdifStep::HeaderEnded: {
        // What was read was the header: start again after it.
        ImportPlan fresh;
        fresh.records = std::move(plan.records);
        fresh.records.clear();
        plan = std::move(fresh);
        takenCounties.clear();
        adifRecords = 0;
        held = leftOut = 0;
        notesBytes = 0;
        break;
      }
      case AdifStep::End:
        reading = false;
        break;
      case AdifStep::Refused: {
        const AdifError& error = reader.Error();
        io.Say(source + ": refused, nothing imported: record " + std::to_string(error.record) +
               " at byte offset " + std::to_string(error.offset) + ": " + error.message);
        return 1;
      }
      case AdifStep::InputFailed:
        io.Say(source + ": " + std::strerror(reader.InputError()));
        return 1;
    }
  }
  for (const std::string& note : plan.notes) io.Say(note);

  std::size_t added = 0;
  try {
    CommandLog log(system);
    // A dry run leaves no log behind where there was none.
    const bool haveLog = !args.dryRun || CommandLog::Exists();
    if (haveLog) log.Open(io.Notice());
    const std::size_t records = plan.records.size();
    if (args.dryRun) {
      added = std::min(records, static_cast<std::size_t>(kMaxRecords - (haveLog ? log.Count() : 0)));
    }
    for (std::size_t next = 0; !args.dryRun && next < records;) {
      // Written from where the plan holds them: nothing is left to fail for memory.
      const std::span<const CountyRecord> batch =
          std::span(plan.records).subspan(next, std::min(records - next, CommandLog::kBatchRecords));
      next += batch.size();
      std::size_t written = 0;
      try {
        log.AppendBatch(batch, written);
      } catch (const CommandFailure&) {
        added += written;
        throw;
      }
      added += written;
      // Other runs filled the log meanwhile.
      if (written < batch.size()) break;
    }
    leftOut += static_cast<long>(records - added);
    // Once for the whole import, before anything is reported.
    if (!args.dryRun && added > 0 && log.IsOpen()) log.Sync();
  } catch (const CommandFailure& e) {
    io.Say(std::string(e.what()) + ": " + Count(static_cast<long>(added), "record", "records") +
           " added before the failure");
    return 1;
  } catch (const std::bad_alloc&) {
    if (added == 0) throw;
    return SayOutOfMemoryAfter(io, added);
  }

  try {
    std::string report = args.dryRun ? "Dry run, nothing written: would add " : "Added ";
    report += Count(static_cast<long>(added), "record", "records") + " from " +
              Count(static_cast<long>(adifRecords), "ADIF record", "ADIF records") + ".\n";
    std::vector<std::string> skipped;
    if (plan.noCounty > 0) skipped.push_back(Thousands(plan.noCounty) + " without a county");
    if (held > 0) skipped.push_back(Thousands(held) + " already in the log");
    if (!skipped.empty()) {
      report += "Skipped: ";
      for (std::size_t i = 0; i < skipped.size(); ++i) report += (i ? ", " : "") + skipped[i];
      report += ".\n";
    }
    if (plan.bandsStoredAsZero > 0) {
      report += "Bands stored as 0: " + Thousands(plan.bandsStoredAsZero) + " (listed above).\n";
    }
    if (plan.fieldsCut > 0) {
      report += "Fields cut: " + Thousands(plan.fieldsCut) + " (listed above).\n";
    }
    if (reader.CharacterLengths()) {
      report += "Field lengths that count characters, not bytes, were read as characters.\n";
    }
    if (leftOut > 0) {
      report += "The log is full at 32,767 records: " + Count(leftOut, "record", "records") +
                " left out.\n";
    }
    // The report is the one word of what was added: when standard output cannot take it,
    // standard error does, so that a script does not take the failed run for one that added
    // nothing.
    if (!io.Write(report)) {
      for (std::size_t start = 0; start < report.size();) {
        const std::size_t end = report.find('\n', start);
        io.Say(std::string_view(report).substr(start, end - start));
        start = end + 1;
      }
      return 1;
    }
    return leftOut > 0 ? 1 : 0;
  } catch (const std::bad_alloc&) {
    if (added == 0 || args.dryRun) throw;
    return SayOutOfMemoryAfter(io, added);
  }
}

int RunList(const ListArgs& args, const CommandIo& io) {
  try {
    PosixSystemCalls system;
    const LogRecords records = ReadLogRecords(system, io.Notice());
    std::vector<std::int16_t> order;
    if (args.byCounty) {
      // The Search screen's order, from the index itself.
      CommandLog log(system);
      log.Open();
      order = log.IndexOrder();
      std::erase_if(order, [&](std::int16_t n) { return static_cast<std::size_t>(n) > records.size(); });
    } else {
      for (std::size_t i = 0; i < records.size(); ++i) {
        order.push_back(static_cast<std::int16_t>(i + 1));
      }
    }
    const ListFormat format = args.format == "csv" ? ListFormat::Csv : ListFormat::Text;
    const TextForm form{io.charset, args.raw ? CsvCells::Raw : CsvCells::Guarded};
    return WriteResults(io, "-", [&](ByteSink& sink) {
             OutputBuffer buffer(sink);
             FormatList(records, order, format, form, buffer);
             (void)buffer.Finish();
           })
               ? 0
               : 1;
  } catch (const CommandFailure& failure) {
    io.Say(failure.what());
    return 1;
  }
}

namespace {

// COU.FIX's text; empty when there is none.
std::string CorrectionsText() {
  const auto fail = [] {
    throw CommandFailure(std::string(kCorrectionsFile) + ": " + std::strerror(errno));
  };
  const int fd = ::open(kCorrectionsFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return "";
    fail();
  }
  std::string text;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
      fail();
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// "Jackson, MS" for what a county text matches on the award's list.
std::string AwardName(std::string_view county, const CountyList& list) {
  const CountyMatch match = MatchCounty(county, list, Suggestions::Skipped);
  if (match.kind == MatchKind::County) {
    const County& c = list.Counties()[match.index];
    return c.name + ", " + c.state;
  }
  if (match.kind == MatchKind::NonTarget) {
    const NonTarget& place = list.NonTargets()[match.index];
    return place.name + ", " + place.state + ", no target";
  }
  return "no county";
}

// The records that hold each stored text, blanks around it dropped.
std::unordered_map<std::string, long> RecordsByText(SystemCalls& system, const CommandIo& io) {
  std::unordered_map<std::string, long> counts;
  for (const CountyRecord& record : ReadLogRecords(system, io.Notice())) ++counts[Trimmed(record.county)];
  return counts;
}

std::string Padded(const std::string& shown, std::size_t width) {
  std::size_t columns = 0;
  for (const char c : shown) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns < width ? shown + std::string(width - columns, ' ') : shown;
}

}  // namespace

Corrections ReadCorrections(const CommandIo& io, const CountyList& list) {
  std::vector<std::string> problems;
  Corrections corrections = Corrections::Parse(CorrectionsText(), list, problems);
  for (const std::string& problem : problems) io.Say(problem);
  return corrections;
}

int RunFix(const FixArgs& args, const CommandIo& io) {
  CountyList list;
  if (!LoadList(io, list)) return 1;
  try {
    PosixSystemCalls system;
    if (!CommandLog::Exists()) (void)ReadLogRecords(system, io.Notice());  // says where it looked
    if (args.action == FixArgs::Action::List) {
      const Corrections corrections = ReadCorrections(io, list);
      const auto counts = RecordsByText(system, io);
      if (corrections.Empty()) return io.Write("No corrections.\n") ? 0 : 1;
      std::string out;
      for (const Correction& entry : corrections.Entries()) {
        const auto held = counts.find(entry.text);
        const long records = held == counts.end() ? 0 : held->second;
        out += Padded(Shown(entry.text, io.charset), 25) + "  " + Padded(Shown(entry.county, io.charset), 25) + "  " +
               AwardName(entry.county, list) + ", " + Count(records, "record", "records") + "\n";
      }
      return io.Write(out) ? 0 : 1;
    }

    // The texts as stored: shown forms back to the log's bytes.
    const std::optional<std::string> text = FromShown(args.text);
    const std::optional<std::string> county = FromShown(args.county);
    if (!text || !county) {
      io.Say("a text that is no UTF-8 of the log's characters; nothing saved");
      return 1;
    }
    if (args.action == FixArgs::Action::Set) {
      if (const std::string why = CorrectionRefusal(*county, list); !why.empty()) {
        io.Say(Shown(*county, io.charset) + " " + why + "; nothing saved");
        return 1;
      }
    }

    // Changed under the log's lock, so that two runs never lose each other's entry.
    CommandLog log(system);
    log.Open();
    log.Lock();
    const std::string before = CorrectionsText();
    bool removed = false;
    const std::string after = args.action == FixArgs::Action::Set
                                  ? WithCorrection(before, {*text, *county})
                                  : WithoutCorrection(before, *text, removed);
    if (args.action == FixArgs::Action::Remove && !removed) {
      log.Unlock();
      io.Say("no correction of " + Shown(*text, io.charset) + " in " + kCorrectionsFile);
      return 1;
    }
    PosixOutputCalls calls;
    const std::optional<std::string> failure =
        WriteCorrectionsFile(calls, [&](ByteSink& sink) { sink.Write(after); });
    log.Unlock();
    if (failure) {
      io.Say(*failure + "; nothing saved");
      return 1;
    }
    if (args.action == FixArgs::Action::Remove) {
      return io.Write("Removed the correction of " + Shown(*text, io.charset) + ".\n") ? 0 : 1;
    }
    const auto counts = RecordsByText(system, io);
    const auto held = counts.find(*text);
    const long records = held == counts.end() ? 0 : held->second;
    return io.Write(Shown(*text, io.charset) + " now counts as " + AwardName(*county, list) + " (" +
                    Count(records, "record holds", "records hold") + " it).\n")
               ? 0
               : 1;
  } catch (const CommandFailure& failure) {
    io.Say(failure.what());
    return 1;
  }
}

}  // namespace countylog
