// What a terminal offers beyond cursor addressing, as its terminfo entry tells.
#pragma once

namespace countylog {

// Each flag means the terminal takes the ECMA-48 form named beside it. The defaults are the plain
// forms every ANSI terminal takes, for a terminal without an entry.
struct Capabilities {
  bool entry = false;            // read from the terminal's entry
  bool backgroundErase = false;  // bce: an erase fills in the current colours
  bool eraseCharacters = false;  // ech: CSI n X
  bool eraseLine = false;        // el: CSI K
  bool repeat = false;           // rep: CSI n b repeats the glyph before it
  bool columnAddress = true;     // hpa: CSI n G
  bool rowAddress = false;       // vpa: CSI n d
  bool forward = true;           // cuf: CSI n C
  bool back = true;              // cub: CSI n D
  bool up = false;               // cuu: CSI n A
  bool down = false;             // cud: CSI n B
  bool backspace = false;        // cub1: BS
  bool carriageReturn = false;   // cr: CR
  bool lineFeed = false;         // cud1: LF, one row down in the same column
  bool operator==(const Capabilities&) const = default;
};

// The capabilities of the terminfo entry for `term`; without an entry (no name, none found,
// no cursor addressing), the defaults. A capability whose string is not the form above counts
// as missing.
Capabilities LoadCapabilities(const char* term);

}  // namespace countylog
