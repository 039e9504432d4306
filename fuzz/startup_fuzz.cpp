// The whole start-up and a search on a log file of any bytes and any length.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "log/system_calls.h"
#include "memory_system_calls.h"
#include "run.h"
#include "scripted_keys.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the search text's length, taken from the log's start.
  if (size == 0) return 0;
  const std::size_t textLength = std::min<std::size_t>(data[0] % 24, size - 1);
  std::string log(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text = log.substr(0, textLength);
  for (char& c : text) {
    // Keys the editor would treat as commands are kept out of the search text.
    if (static_cast<unsigned char>(c) < 32 || c == '"' || c == ',') c = 'A';
  }

  countylog::testing::MemorySystemCalls system(log);
  countylog::MemoryDisplay display;
  countylog::ScriptedKeys keys;
  keys.PushText("s");
  if (log.size() < 58) {
    keys.PushText("xq");  // the empty-log notice, dismissed
  } else {
    keys.PushText(text + "\r");
    keys.PushText("\"" + text + "\"\r");
    keys.PushText("q\rq");
  }
  countylog::Run run(system, display, keys, countylog::ConsoleStreams{false, false, -1});
  const int status = run.Execute();
  // Every log loads: the run ends normally, or with Overflow for more than 32,767 records.
  if (status != 0 && status != 6) std::abort();
  return 0;
}
