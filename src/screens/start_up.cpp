#include "screens/start_up.h"

#include "run.h"
#include "screens/add_counties.h"
#include "screens/search_counties.h"

namespace countylog {

namespace {

void DrawMenu(Run& run) {
  TextScreen& screen = run.Screen();
  Stop& stop = run.GetStop();

  screen.SetColors(std::nullopt, 15);
  screen.ClearScreen();
  screen.SetColors(std::nullopt, 0);

  // The shadow: a block of background 0 behind and below the box.
  for (int row = 6; row <= 19; ++row) {
    screen.MoveCursor(row, 26);
    screen.PrintText(BlankText(34, stop), true);
  }

  screen.SetColors(0, 11);
  screen.MoveCursor(5, 19);
  screen.PrintText(CharText(201, stop), false);
  screen.PrintText(RepeatText(34, 205, stop), false);
  screen.PrintText(CharText(187, stop), false);
  for (int row = 6; row <= 17; ++row) {
    screen.MoveCursor(row, 19);
    screen.PrintText(CharText(186, stop), false);
    screen.PrintText(BlankText(34, stop), false);
    screen.PrintText(CharText(186, stop), false);
  }
  screen.MoveCursor(18, 19);
  screen.PrintText(CharText(200, stop), false);
  screen.PrintText(RepeatText(34, 205, stop), false);
  screen.PrintText(CharText(188, stop), true);

  screen.MoveCursor(10, 23);
  screen.PrintText("(A)dd Counties", true);
  screen.MoveCursor(6, 29);
  screen.PrintText(" VESTRAMOLIDANE", true);
  screen.MoveCursor(7, 35);
  screen.PrintText("LOG", true);
  screen.MoveCursor(8, 31);
  screen.PrintText(" MAIN MENU", true);
  screen.MoveCursor(11, 23);
  screen.PrintText("(S)earch For Counties", true);
  screen.MoveCursor(12, 23);
  screen.PrintText("(Q)uit Return to Dos", true);

  screen.MoveCursor(14, 23);
  screen.SetColors(4, 11);
  screen.PrintText("BE SURE YOUR CAPS LOCK IS ON", true);
  screen.MoveCursor(16, 22);
  screen.PrintText(" Select a key...", true);
}

Text WaitForMenuKey(Run& run) {
  for (;;) {
    const Text key = UpperCase(run.Keys().ReadKey());
    if (FindText("ASQ", key) != 0) return key;
  }
}

// A notice at rows 22 and 23 that any key dismisses.
void ShowNotice(Run& run, std::string_view line) {
  TextScreen& screen = run.Screen();
  screen.PrintText("", true);
  screen.MoveCursor(22, 25);
  screen.SetColors(4, 15);
  screen.PrintText(line, false);
  screen.MoveCursor(23, 25);
  screen.PrintText("Press any key to continue.", false);
  screen.SetColors(0, 11);
  (void)run.Keys().ReadKey();
}

void ShutDown(Run& run) {
  run.Log().CloseLog();
  run.Screen().ClearScreen();
  run.GetStop().EndRun();
}

}  // namespace

void MainMenu(Run& run) {
  for (;;) {
    DrawMenu(run);
    const Text key = WaitForMenuKey(run);
    if (key == "A") {
      if (run.Index().Full()) {
        // No record may be dropped or overwritten: a full log takes no more.
        ShowNotice(run, "The log is full: 32767 counties. ");
      } else {
        AddCounties(run);
      }
    } else if (key == "S") {
      if (run.Index().RecordCount() == 0) {
        ShowNotice(run, "No Counties in file yet. ");
      } else {
        SearchCounties(run);
      }
    } else {
      ShutDown(run);
    }
  }
}

void StartUp(Run& run) {
  run.Screen().SetColors(14, 1);
  run.Log().OpenLog();
  run.Index().LoadIndex();
  MainMenu(run);
  // The menu loop ends only through the stop.
  run.GetStop().EndRun();
}

}  // namespace countylog
