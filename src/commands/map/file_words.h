// The shapes file's numbers: little-endian words, whatever the machine.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace countylog {

inline void PutU32(std::string& out, std::uint32_t value) {
  // Lowest byte first: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFFu);
}
// The cast keeps the bit pattern, so -1 is written as four FF bytes.
inline void PutI32(std::string& out, std::int32_t value) { PutU32(out, static_cast<std::uint32_t>(value)); }
inline void PutF64(std::string& out, double value) {
  std::uint64_t bits = 0;
  // Copies the bits unchanged, so F64At gives back the very same double.
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFFu);
}

// The caller makes sure that four bytes exist from `at` on; nothing is checked here.
inline std::uint32_t U32At(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Without the cast a byte above 0x7F could be sign-extended and spoil the higher bits.
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}
inline double F64At(std::string_view bytes, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) {
    bits = (bits << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace countylog
