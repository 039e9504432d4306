// How a PC colour and a blank cell show on a terminal, for tests that read the renderer's
// output back through the emulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/terminal/render.h"
#include "vterm_screen.h"

namespace countylog::testing {

inline constexpr std::array<std::uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
// PC colour 0..7 to ANSI colour number: blue is ANSI 4, cyan 6, red 1, brown 3.
inline constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// PC colour 0..15 as the terminal holds it in `mode`.
inline CellColor ExpectedColor(int color, ColorMode mode) {
  if (mode == ColorMode::TrueColor) return CellColor::Rgb(kVga[static_cast<std::size_t>(color)]);
  return CellColor::Indexed(kAnsi[static_cast<std::size_t>(color & 7)] + (color >= 8 ? 8 : 0));
}

// Codes 0, 32 and 255 all show the blank glyph.
inline bool BlankCode(std::uint8_t code) { return code == 0 || code == 32 || code == 255; }

}  // namespace countylog::testing
