/*
 * Opens the log, loads its index and then loops over the menu: draw the box, wait for A, S or Q,
 * and hand over to adding or searching. The log must be open before the index is loaded from it.
 * The loop has no exit of its own, because Q leads to EndRun, which throws RunEnded up to
 * Run::Execute.
 */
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
    // The shadow covers columns 26 to 59 and the box columns 19 to 54, one row higher. Drawing the
    // box second leaves only columns 55 to 59 and row 19 of the shadow in view.
    screen.MoveCursor(row, 26);
    screen.PrintLine(BlankText(34, stop));
  }

  screen.SetColors(0, 11);
  screen.MoveCursor(5, 19);
  screen.PrintText(CharText(201, stop));
  screen.PrintText(RepeatText(34, 205, stop));
  screen.PrintText(CharText(187, stop));
  for (int row = 6; row <= 17; ++row) {
    screen.MoveCursor(row, 19);
    screen.PrintText(CharText(186, stop));
    screen.PrintText(BlankText(34, stop));
    screen.PrintText(CharText(186, stop));
  }
  screen.MoveCursor(18, 19);
  screen.PrintText(CharText(200, stop));
  screen.PrintText(RepeatText(34, 205, stop));
  screen.PrintLine(CharText(188, stop));

  screen.MoveCursor(10, 23);
  screen.PrintLine("(A)dd Counties");
  screen.MoveCursor(6, 29);
  screen.PrintLine(" VESTRAMOLIDANE");
  screen.MoveCursor(7, 35);
  screen.PrintLine("LOG");
  screen.MoveCursor(8, 31);
  screen.PrintLine(" MAIN MENU");
  screen.MoveCursor(11, 23);
  screen.PrintLine("(S)earch For Counties");
  screen.MoveCursor(12, 23);
  screen.PrintLine("(Q)uit Return to Dos");

  screen.MoveCursor(14, 23);
  screen.SetColors(4, 11);
  screen.PrintLine("BE SURE YOUR CAPS LOCK IS ON");
  screen.MoveCursor(16, 22);
  screen.PrintLine(" Select a key...");
}

Text WaitForMenuKey(Run& run) {
  for (;;) {
    const Text key = UpperCase(run.Keys().ReadKey());
    // Other keys are dropped without a redraw. Lower-case letters work too, whatever the Caps Lock
    // line on the screen says.
    if (FindText("ASQ", key) != 0) return key;
  }
}

// A notice at rows 22 and 23 that any key dismisses.
void ShowNotice(Run& run, std::string_view line) {
  TextScreen& screen = run.Screen();
  screen.PrintLine("");
  screen.MoveCursor(22, 25);
  screen.SetColors(4, 15);
  screen.PrintText(line);
  screen.MoveCursor(23, 25);
  screen.PrintText("Press any key to continue.");
  // Puts back the menu's usual colours; the notice itself goes when MainMenu redraws and clears
  // the screen.
  screen.SetColors(0, 11);
  (void)run.Keys().ReadKey();
}

// Does not return: EndRun throws, so the loop in MainMenu is left from here.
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
      // Tested before entering, because AddCounties looks for a full log only after it has
      // appended its first record.
      if (run.Index().Full()) {
        // No record may be dropped or overwritten: a full log takes no more.
        ShowNotice(run, "The log is full: 32767 counties. ");
      } else {
        AddCounties(run);
      }
    } else if (key == "S") {
      // Counted with what other runs on the log have added since.
      run.Index().TakeInOtherRuns();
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
