// One whole run of the program in-process: real files in a scratch directory, scripted keys,
// and every frame the program showed before each key it waited for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "log/system_calls.h"
#include "expected_screens.h"
#include "run.h"
#include "scripted_keys.h"

namespace countylog::testing {

// A fresh directory that is the current directory for the object's life.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path LogPath() const { return path_ / "COU.DAT"; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Keeps the screen as it stood each time the program was about to wait.
class RecordingDisplay final : public Display {
 public:
  struct Shot {
    std::size_t keysUsed;
    Frame frame;
    int column;  // the screen's own column, 81 included
  };
  explicit RecordingDisplay(const ScriptedKeys& keys) : keys_(keys) {}
  void Present(TextScreen& screen) override;
  void WritePlain(std::string_view text) override { plain += text; }
  void HandBack(TextScreen& screen) override;
  void StartCounting(std::size_t total) { total_ = total; }

  std::vector<Shot> shots;
  std::string plain;
  int bells = 0;
  bool restored = false;
  Frame last{};

 private:
  const ScriptedKeys& keys_;
  std::size_t total_ = 0;
};

std::string Bytes(const CountyRecord& record);
// A record as the Add screen would store it.
CountyRecord MakeRecord(std::string_view county, std::string_view callsign, std::string_view city,
                        std::int16_t band, std::string_view mode);
void WriteLog(const std::filesystem::path& path, const std::vector<CountyRecord>& records,
              std::string_view tail = {});
std::string ReadFileBytes(const std::filesystem::path& path);

// Row text of a frame as codes, 80 characters.
std::string RowText(const Frame& frame, int row);
std::string CellsText(const Frame& frame, int row, int column, int count);
// The cells where the prompt stands, as long as its text with `typed` after it.
std::string PromptCells(const Frame& frame, const Prompt& prompt, std::string_view typed = "");

struct ProgramRun {
  explicit ProgramRun(ConsoleStreams streams = {true, true, 1});
  // Runs the whole program on the keys given; returns the exit status.
  int Execute(SystemCalls& system);
  int Execute() { return Execute(posix); }

  void Type(std::string_view text) { keys.PushText(text); }
  void Press(Key key) { keys.Push(key); }
  // The frame shown when exactly `keysUsed` keys had been read (the last such).
  const Frame& Before(std::size_t keysUsed) const;
  std::size_t KeysTyped() const { return typed; }

  ScratchDirectory directory;
  PosixSystemCalls posix;
  ScriptedKeys keys;
  RecordingDisplay display{keys};
  ConsoleStreams streams;
  std::unique_ptr<Run> run;
  std::size_t typed = 0;
};

}  // namespace countylog::testing
