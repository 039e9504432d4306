/*
 * Feeds terminal output bytes into a libvterm emulator and reads back the resulting cells, cursor
 * and pen in 1-based coordinates. Cells, size, cursor position and pen are asked of libvterm at
 * each call, so they follow the latest write or resize. Cursor visibility, blink and shape, the
 * bell and scroll counts and the replies arrive through callbacks, which store them in the object
 * that the constructor registered as user data. Cell reads go through one bounds-checked helper,
 * and text reads are built on top of it.
 */
#include "vterm_screen.h"

#include <vterm.h>

#include <cstdio>
#include <stdexcept>

#include "console/terminal/cp437.h"

namespace countylog::testing {

std::string Describe(const CellColor& color) {
  char text[32];
  switch (color.kind) {
    case CellColor::Kind::Default:
      return "default";
    case CellColor::Kind::Indexed:
      std::snprintf(text, sizeof text, "index %d", color.index);
      return text;
    case CellColor::Kind::Rgb:
      std::snprintf(text, sizeof text, "rgb %06X", static_cast<unsigned>(color.rgb));
      return text;
  }
  // Reached only when kind holds a value outside the three enumerators.
  return "?";
}

// Being nested, these static functions can reach the screen's private members, while their plain
// signatures suit libvterm's C function pointers.
struct VtermScreen::Callbacks {
  static VtermScreen& Self(void* user) { return *static_cast<VtermScreen*>(user); }

  static void Output(const char* bytes, std::size_t length, void* user) {
    Self(user).replies_.append(bytes, length);
  }
  static int TermProp(VTermProp prop, VTermValue* value, void* user) {
    VtermScreen& self = Self(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        self.cursorVisible_ = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        self.cursorBlink_ = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        self.cursorShape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? Shape::Underline
                            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? Shape::Bar
                                                                               : Shape::Block;
        break;
      default:
        break;
    }
    // Nonzero tells libvterm the property was accepted, including the ones ignored here.
    return 1;
  }
  static int Bell(void* user) {
    ++Self(user).bells_;
    return 1;
  }
  // libvterm calls this for a line leaving the top of the screen; the line's cells are dropped and
  // only the count is kept.
  static int PushLine(int, const VTermScreenCell*, void* user) {
    ++Self(user).scrolled_;
    return 1;
  }

  // Checks before converting to libvterm's 0-based positions: on a 25 by 80 screen, (25, 80)
  // becomes (24, 79), while row 0 or column 81 throws.
  static VTermScreenCell Cell(const VtermScreen& self, int row, int column) {
    if (row < 1 || row > self.Rows() || column < 1 || column > self.Columns()) {
      throw std::out_of_range("cell outside the terminal");
    }
    VTermScreenCell cell{};
    vterm_screen_get_cell(self.screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }

  static CellColor Color(const VTermColor& color, bool foreground) {
    // Must come first: libvterm marks a default colour with a flag beside its indexed or RGB form,
    // so the later tests would report it as an explicit colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return {};
    if (VTERM_COLOR_IS_INDEXED(&color)) return CellColor::Indexed(color.indexed.idx);
    // Red goes to the top byte: AA, 55, 00 gives 0xAA5500.
    return CellColor::Rgb((std::uint32_t{color.rgb.red} << 16) | (std::uint32_t{color.rgb.green} << 8) |
                          color.rgb.blue);
  }
};

VtermScreen::VtermScreen(int rows, int columns) {
  vt_ = vterm_new(rows, columns);
  if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer to this table instead of copying it, so the table
  // must outlive every screen.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &Callbacks::TermProp;
    c.bell = &Callbacks::Bell;
    c.sb_pushline = &Callbacks::PushLine;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // A screen needs a reset before use; doing it after the callbacks are set lets the initial
  // cursor properties reach this object.
  vterm_screen_reset(screen_, 1);
}

// Frees the screen and state layers too, so screen_ must not be released separately.
VtermScreen::~VtermScreen() { vterm_free(vt_); }

// Callbacks run inside this call, so counts and replies are current on return. Parser state
// carries over, so an escape sequence may be split between writes.
void VtermScreen::Write(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void VtermScreen::Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

int VtermScreen::Rows() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  return rows;
}

int VtermScreen::Columns() const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(vt_, &rows, &columns);
  return columns;
}

ScreenCell VtermScreen::Cell(int row, int column) const {
  const VTermScreenCell cell = Callbacks::Cell(*this, row, column);
  ScreenCell result;
  // A zero first code point means an empty cell. Combining characters after the first code point
  // are not reported.
  result.character = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  result.foreground = Callbacks::Color(cell.fg, true);
  result.background = Callbacks::Color(cell.bg, false);
  result.blink = cell.attrs.blink != 0;
  const VTermScreenCellAttrs& a = cell.attrs;
  result.otherAttributes =
      a.bold != 0 || a.underline != 0 || a.italic != 0 || a.reverse != 0 || a.strike != 0 || a.font != 0;
  return result;
}

char32_t VtermScreen::Character(int row, int column) const {
  const VTermScreenCell cell = Callbacks::Cell(*this, row, column);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::string VtermScreen::Text(int row, int column, int length) const {
  std::string text;
  // Each position is checked as it is read: on 80 columns, Text(1, 79, 3) throws at column 81. A
  // length of zero or less gives an empty string without checking the position.
  for (int i = 0; i < length; ++i) AppendUtf8(text, Character(row, column + i));
  return text;
}

std::string VtermScreen::RowText(int row) const { return Text(row, 1, Columns()); }

CellColor VtermScreen::Foreground(int row, int column) const {
  return Callbacks::Color(Callbacks::Cell(*this, row, column).fg, true);
}

CellColor VtermScreen::Background(int row, int column) const {
  return Callbacks::Color(Callbacks::Cell(*this, row, column).bg, false);
}

bool VtermScreen::Blink(int row, int column) const {
  return Callbacks::Cell(*this, row, column).attrs.blink != 0;
}

bool VtermScreen::OtherAttributes(int row, int column) const { return Cell(row, column).otherAttributes; }

int VtermScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtermScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

// Looks at the two colours and blink only; a pen with bold or underline set still counts as
// default.
bool VtermScreen::PenIsDefault() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue foreground{};
  VTermValue background{};
  VTermValue blink{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  return VTERM_COLOR_IS_DEFAULT_FG(&foreground.color) && VTERM_COLOR_IS_DEFAULT_BG(&background.color) &&
         blink.boolean == 0;
}

std::string VtermScreen::Dump() const {
  std::string text;
  for (int row = 1; row <= Rows(); ++row) {
    char label[16];
    // Padding to two digits keeps the left edge aligned through row 99.
    std::snprintf(label, sizeof label, "%2d|", row);
    text += label;
    text += RowText(row);
    text += "|\n";
  }
  return text;
}

}  // namespace countylog::testing
