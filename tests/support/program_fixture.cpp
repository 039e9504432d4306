/*
 * Runs the program in-process and keeps what it showed, keyed by how many scripted keys had been
 * read. Execute counts the queued keys and hands that total to the display, whose Present
 * subtracts the keys still queued to stamp each frame. Before then finds a frame by that stamp.
 * The scratch directory changes the current directory of the whole process, so runs must not
 * overlap on separate threads.
 */
#include "program_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "text.h"

namespace countylog::testing {

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "countylog-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  // A test may have taken permissions away from the directory; without the owner's bits its
  // entries could not be removed. The error_code forms keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void RecordingDisplay::Present(TextScreen& screen) {
  if (!screen.Drawn()) return;
  Frame frame = screen.TakeFrame();
  bells += frame.bells;
  last = frame;
  // With 5 keys queued at the start and 3 left, the frame belongs to 2 keys used.
  const std::size_t used = total_ - keys_.Remaining();
  shots.push_back(Shot{used, frame, screen.Column()});
}

void RecordingDisplay::HandBack(TextScreen& screen) {
  if (screen.Drawn()) {
    Frame frame = screen.TakeFrame();
    bells += frame.bells;
    // The closing frame goes to last and not to shots, so Before does not search it.
    last = frame;
  }
  restored = true;
}

std::string Bytes(const CountyRecord& record) {
  const auto bytes = record.Bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

CountyRecord MakeRecord(std::string_view county, std::string_view callsign, std::string_view city,
                        std::int16_t band, std::string_view mode) {
  CountyRecord record{};
  StoreFixed(record.county, county);
  StoreFixed(record.callsign, callsign);
  StoreFixed(record.city, city);
  record.SetBand(band);
  StoreFixed(record.mode, mode);
  return record;
}

void WriteLog(const std::filesystem::path& path, const std::vector<CountyRecord>& records,
              std::string_view tail) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& record : records) out << Bytes(record);
  // The tail follows the records as raw bytes, so a log can end in a partial record.
  out << tail;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RowText(const Frame& frame, int row) { return CellsText(frame, row, 1, kColumns); }

std::string PromptCells(const Frame& frame, const Prompt& prompt, std::string_view typed) {
  return CellsText(frame, prompt.row, prompt.column, static_cast<int>(prompt.With(typed).size()));
}

std::string CellsText(const Frame& frame, int row, int column, int count) {
  std::string text;
  // Cells past the last column are left out, so the text can be shorter than count.
  for (int c = column; c < column + count && c <= kColumns; ++c) {
    text += static_cast<char>(frame.At(row, c).code);
  }
  return text;
}

ProgramRun::ProgramRun(ConsoleStreams s) : streams(s) {}

int ProgramRun::Execute(SystemCalls& system) {
  // Counted before the run, because reading takes keys off the queue.
  typed = keys.Remaining();
  display.shots.clear();
  display.StartCounting(typed);
  run = std::make_unique<Run>(system, display, keys, streams);
  return run->Execute();
}

const Frame& ProgramRun::Before(std::size_t keysUsed) const {
  const RecordingDisplay::Shot* found = nullptr;
  for (const auto& shot : display.shots) {
    // The search goes on after a match, so the latest frame for that count wins.
    if (shot.keysUsed == keysUsed) found = &shot;
  }
  if (found == nullptr) {
    ADD_FAILURE() << "no frame was shown after " << keysUsed << " keys";
    // ADD_FAILURE does not end the test, so some frame must still be returned.
    return display.last;
  }
  return found->frame;
}

}  // namespace countylog::testing
