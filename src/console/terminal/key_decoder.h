// Decoding: a pure function from the bytes a terminal sent to PC keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "console/keys.h"

namespace countylog {

struct DecodeResult {
  std::vector<Key> keys;
  std::size_t consumed = 0;  // bytes used; the rest is an unfinished sequence to keep
};

// timedOut: no byte followed the input within about 30 ms, so an unfinished sequence
// ends here (a lone ESC is the Esc key; a cut sequence is dropped).
// erase: the terminal's VERASE byte, which is Backspace.
DecodeResult DecodeKeys(std::string_view bytes, bool timedOut, std::uint8_t erase = 127);

}  // namespace countylog
