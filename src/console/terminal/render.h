// Drawing: a pure function from the frame on the terminal and the new one to the bytes to send.
#pragma once

#include <string>

#include "console/terminal/capabilities.h"
#include "console/text_screen.h"

namespace countylog {

enum class ColorMode : std::uint8_t { Ansi16, TrueColor };

// What the terminal shows after a frame was sent: the frame, plus where its cursor and pen are.
struct DrawnFrame {
  // The cells as the terminal holds them: the frame's, but for blanks of codes 0, 32 and 255,
  // which the terminal holds alike, and for blanks left with an unseen old foreground when a
  // frame recoloured very many of them.
  Frame frame;
  bool valid = false;  // false: nothing known (first frame, or after a resize): draw in full
  int terminalRow = 1;       // the terminal's cursor after the bytes
  int terminalColumn = 1;    // 1..80, or 81 after writing in column 80 (pending wrap)
  std::uint8_t pen = 0x07;   // the attribute the terminal's SGR state is set to
  bool penKnown = false;
  CursorShape shownCursor = CursorShape::Hidden;
};

struct RenderResult {
  std::string bytes;
  DrawnFrame drawn;
};

// Where frames are drawn: the terminal's colours and capabilities, and whether it is exactly
// 80 by 25, so that an erase of a whole line or of the display touches nothing beyond the screen.
struct RenderTarget {
  ColorMode mode = ColorMode::Ansi16;
  Capabilities capabilities;
  bool exactSize = false;
};

// Bytes that bring a terminal from `last` to `next`; never a control byte taken from a cell.
RenderResult RenderFrame(const DrawnFrame& last, const Frame& next, const RenderTarget& target);
inline RenderResult RenderFrame(const DrawnFrame& last, const Frame& next, ColorMode mode) {
  return RenderFrame(last, next, RenderTarget{mode, {}, false});
}

// The end of a run: colours reset, cursor shown in the default shape at the cursor's cell.
std::string RenderRestore(const DrawnFrame& last);

}  // namespace countylog
