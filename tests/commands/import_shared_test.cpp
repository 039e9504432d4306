// An import while the interactive program adds records to the same log on a terminal: every
// record of both is in the log, whole and once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "command_run.h"
#include "expected_screens.h"
#include "log_bytes.h"
#include "pty_harness.h"

namespace countylog::testing {
namespace {

TEST(ImportShared, AnImportBesideTheInteractiveProgramLosesNoRecord) {
  TempDirectory dir;
  std::string file;
  std::map<std::string, int> expected;  // record bytes -> times
  std::string imported;
  for (int i = 0; i < 1000; ++i) {
    const std::string call = "I" + std::to_string(i);
    file += "<CALL:" + std::to_string(call.size()) + ">" + call + " <CNTY:8>TX,Clay <BAND:3>20m <MODE:2>CW <EOR>\n";
    imported += Record("CLAY-TX", call, "", 20, "CW");
    ++expected[Record("CLAY-TX", call, "", 20, "CW")];
  }
  WriteBytes(dir / "in.adi", file);

  PtyOptions options;
  options.directory = dir.Path();
  PtyProgram p(options);
  ASSERT_TRUE(p.WaitForText(16, 22, " Select a key...")) << p.Dump();
  p.Send("a");

  std::atomic<bool> importDone{false};
  CommandResult result;
  std::thread importer;
  std::string typed;
  int added = 0;
  // Records typed one by one, the import started after the first; typing goes on past its end.
  while (added < 5 || !importDone) {
    ASSERT_LT(added, 2000) << "the import did not end";
    ASSERT_TRUE(p.WaitForText(kCountyPrompt.row, kCountyPrompt.column, kCountyPrompt.text)) << p.Dump();
    const std::string county = "T" + std::to_string(added) + "-MS";
    p.Send(county + "\rK5A\rNATCHEZ\r40\rSSB\r");
    // This record's question: its county and the question on the screen together.
    ASSERT_TRUE(p.WaitUntil([&] {
      return PromptShown(p, kCountyPrompt, county) && PromptShown(p, kQuestionPrompt);
    })) << p.Dump();
    typed += Record(county, "K5A", "NATCHEZ", 40, "SSB");
    ++expected[Record(county, "K5A", "NATCHEZ", 40, "SSB")];
    if (++added == 1) {
      importer = std::thread([&] {
        result = RunCommand(dir.Path(), {"import", "in.adi"});
        importDone = true;
      });
    }
    p.Send("y");
  }
  importer.join();
  p.Send("\x1b");  // Esc clears the County prompt; then back to the menu and quit
  ASSERT_TRUE(p.WaitForText(kCountyPrompt.row, kCountyPrompt.column, kCountyPrompt.text)) << p.Dump();
  p.Signal(SIGTERM);
  p.WaitExit();

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Added 1,000 records from 1,000 ADIF records.\n");
  const std::string log = ReadBytes(dir / "COU.DAT");
  ASSERT_EQ(log.size() % 58, 0u);
  std::map<std::string, int> found;
  std::string importedOrder, typedOrder;
  for (std::size_t at = 0; at < log.size(); at += 58) {
    const std::string record = log.substr(at, 58);
    ++found[record];
    (record.starts_with("CLAY-TX") ? importedOrder : typedOrder) += record;
  }
  EXPECT_EQ(found, expected);
  // Each writer's records keep their own order.
  EXPECT_TRUE(importedOrder == imported);
  EXPECT_TRUE(typedOrder == typed);
}

}  // namespace
}  // namespace countylog::testing
