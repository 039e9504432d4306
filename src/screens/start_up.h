// The start-up and the main menu loop.
#pragma once

namespace countylog {

class Run;

// Opens the log, builds the index, runs the menu; ends only through the stop.
[[noreturn]] void StartUp(Run& run);
void MainMenu(Run& run);

}  // namespace countylog
