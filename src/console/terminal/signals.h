// The process's signals: what each one does to a run, and the self-pipe that wakes a key wait.
// The state the handlers share lives in signals.cpp alone; the rest of the terminal layer
// reaches it only through these calls.
#pragma once

#include <termios.h>

#include <string>

namespace countylog::signals {

// What hands a terminal back at once, whatever was drawn: pen reset, cursor shape reset and
// the cursor shown.
inline constexpr char kHandBackBytes[] = "\x1b[0m\x1b[0 q\x1b[?25h";

// The self-pipe and the handlers of every signal a run cares about. Returns 0, or the errno
// of a self-pipe that could not be made: SIGINT, SIGTERM and SIGHUP then end the run at once.
int Install();
// SIGTSTP and SIGCONT, where there is a terminal to hand back while stopped.
void InstallJobControl();

// Readable while signals wait to be taken; -1 without a pipe.
int WakeFd();
// The signals that arrived since the last look, one byte each, in order.
std::string TakeWakeBytes();

// SIGTERM or SIGHUP came: from then on no write to the terminal may hold up the end.
bool Ending();
// A resize came since the last look; the look clears it.
bool TakeResize();

// While the program owns the screen on fd, a crash resets the pen and shows the cursor there.
void ScreenOwned(int fd);
// The screen on fd is no longer the program's (it was handed back, or it went away).
void ScreenReleased(int fd);
// While the tty on fd is raw, a crash puts back the modes found.
void ModesRaw(int fd, const struct termios& found);
void ModesReleased();

}  // namespace countylog::signals
