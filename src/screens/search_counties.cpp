#include "screens/search_counties.h"

#include "run.h"

namespace countylog {

void ShowCounty(Run& run) {
  TextScreen& screen = run.Screen();
  const CountyRecord& record = run.RecordBuffer();

  screen.SetColors(4, 11);
  screen.MoveCursor(11, 25);
  screen.PrintText("County/State ==> ", false);
  screen.PrintText(FieldText(record.county), true);
  screen.MoveCursor(12, 25);
  screen.PrintText("Callsign     ==> ", false);
  screen.PrintText(FieldText(record.callsign), true);
  screen.MoveCursor(13, 25);
  screen.PrintText("City/Town    ==> ", false);
  screen.PrintText(FieldText(record.city), true);
  screen.MoveCursor(14, 25);
  screen.PrintText("Band         ==> ", false);
  screen.PrintInteger(record.Band());
  screen.PrintText("meters", true);
  screen.MoveCursor(15, 25);
  screen.PrintText("Mode         ==> ", false);
  screen.PrintText(FieldText(record.mode), true);
  screen.SetColors(0, 11);
}

void SearchCounties(Run& run) {
  TextScreen& screen = run.Screen();
  screen.ClearScreen();
  screen.SetViewport(9, 15);
  for (;;) {
    Text searchText;
    screen.MoveCursor(9, 5);
    run.Input().InputFields("Type a county to search for (or Q to quit) and press <ENTER>: ", true,
                            {InputTarget::Variable(searchText)});
    if (UpperCase(searchText) == "Q") break;
    if (run.Index().FindCounty(searchText, run.RecordBuffer())) {
      ShowCounty(run);
    } else {
      screen.SetColors(4, 15);
      screen.PrintText("County not found.", true);
      screen.SetColors(0, 11);
    }
  }
  screen.ResetViewport();
}

}  // namespace countylog
