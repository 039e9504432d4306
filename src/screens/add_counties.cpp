/*
 * Fills the run's shared record buffer from five prompts, appends it through the index, and goes
 * on while the answer is Y and the log has room. SortIndex is called once, after the last record.
 */
#include "screens/add_counties.h"

#include "run.h"

namespace countylog {

namespace {

void EnterOneRecord(Run& run) {
  TextScreen& screen = run.Screen();
  LineInput& input = run.Input();
  CountyRecord& record = run.RecordBuffer();

  screen.ClearScreen();
  screen.MoveCursor(10, 25);
  screen.SetColors(20, 15);
  screen.PrintLine("  TYPE COUNTY LIKE THIS ==> JACKSON-MS  ");
  screen.SetColors(0, 11);

  screen.MoveCursor(11, 25);
  input.InputFields("County: ", QuestionMark::Omitted, {InputTarget::Fixed(record.county)});
  screen.MoveCursor(13, 25);
  input.InputFields("Callsign: ", QuestionMark::Omitted, {InputTarget::Fixed(record.callsign)});
  screen.MoveCursor(15, 25);
  input.InputFields("City: ", QuestionMark::Added, {InputTarget::Fixed(record.city)});
  // The record gives its band only through Band and SetBand, so the prompt writes to a local.
  // SetBand has to run before AppendCounty, or the old band is stored.
  std::int16_t band = record.Band();
  screen.MoveCursor(17, 25);
  input.InputFields("Band: ", QuestionMark::Added, {InputTarget::Integer(band)});
  record.SetBand(band);
  screen.MoveCursor(19, 25);
  input.InputFields("Mode: ", QuestionMark::Added, {InputTarget::Fixed(record.mode)});

  run.Index().AppendCounty(record);
}

}  // namespace

void AddCounties(Run& run) {
  TextScreen& screen = run.Screen();
  for (;;) {
    EnterOneRecord(run);
    screen.PrintLine("");
    screen.MoveCursor(23, 25);
    screen.PrintText("Add another [Y/N]? ");
    const Text answer = UpperCase(run.Keys().ReadKey());
    // A full log takes no more records, whatever the answer.
    if (answer != "Y" || run.Index().Full()) break;
  }
  // A run that ends inside the loop throws RunEnded past this line, so the sort is then skipped.
  run.Index().SortIndex();
}

}  // namespace countylog
