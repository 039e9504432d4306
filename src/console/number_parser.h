// The integer item of an input line, as a pure function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace countylog {

struct IntegerItem {
  enum class Status : std::uint8_t { Ok, Overflow, TypeMismatch };
  Status status = Status::Ok;
  std::int16_t value = 0;
  std::size_t end = 0;  // index just past the number (and its type mark)
};

// Reads the number that starts at `start` (leading blanks skipped). Parsing stops at the first
// character that cannot continue it; the caller checks what follows.
IntegerItem ParseIntegerItem(std::string_view line, std::size_t start);

}  // namespace countylog
