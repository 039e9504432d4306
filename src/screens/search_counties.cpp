/*
 * Asks for a county until Q, looks it up through the index and shows the match or a line saying
 * there is none. A found record travels in the run's shared record buffer, which FindCounty is
 * handed and ShowCounty prints, so ShowCounty belongs after a successful look-up.
 */
#include "screens/search_counties.h"

#include "run.h"

namespace countylog {

void ShowCounty(Run& run) {
  TextScreen& screen = run.Screen();
  const CountyRecord& record = run.RecordBuffer();

  screen.SetColors(4, 11);
  screen.MoveCursor(11, 25);
  screen.PrintText("County/State ==> ");
  screen.PrintLine(FieldText(record.county));
  screen.MoveCursor(12, 25);
  screen.PrintText("Callsign     ==> ");
  screen.PrintLine(FieldText(record.callsign));
  screen.MoveCursor(13, 25);
  screen.PrintText("City/Town    ==> ");
  screen.PrintLine(FieldText(record.city));
  screen.MoveCursor(14, 25);
  screen.PrintText("Band         ==> ");
  screen.PrintInteger(record.Band());
  screen.PrintLine("meters");
  screen.MoveCursor(15, 25);
  screen.PrintText("Mode         ==> ");
  screen.PrintLine(FieldText(record.mode));
  screen.SetColors(0, 11);
}

void SearchCounties(Run& run) {
  TextScreen& screen = run.Screen();
  screen.ClearScreen();
  screen.SetViewport(9, 15);
  for (;;) {
    Text searchText;
    screen.MoveCursor(9, 5);
    run.Input().InputFields("Type a county to search for (or Q to quit) and press <ENTER>: ", QuestionMark::Omitted,
                            {InputTarget::Variable(searchText)});
    // Upper-casing makes q quit as well, so a search for the single letter Q is not possible.
    if (UpperCase(searchText) == "Q") break;
    // Another run on the log may have added the county since the last look-up.
    run.Index().TakeInOtherRuns();
    if (run.Index().FindCounty(searchText, run.RecordBuffer())) {
      ShowCounty(run);
    } else {
      screen.SetColors(4, 15);
      screen.PrintLine("County not found.");
      screen.SetColors(0, 11);
    }
  }
  // The menu draws from row 5 down to row 19, beyond rows 9 to 15, so the viewport must be lifted
  // before going back.
  screen.ResetViewport();
}

}  // namespace countylog
