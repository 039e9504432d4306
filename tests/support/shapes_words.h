// A shapes file's words changed in place, for tests of what a damaged file does.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace countylog::testing {

inline void PutU32At(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
inline void PutF64At(std::string& bytes, std::size_t at, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (std::size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(bits >> (8 * i));
}

}  // namespace countylog::testing
