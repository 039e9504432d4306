// One county contact: 58 bytes, the same in memory and in COU.DAT.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace countylog {

struct CountyRecord {
  std::array<char, 25> county;
  std::array<char, 8> callsign;
  std::array<char, 20> city;
  std::array<std::uint8_t, 2> band;  // signed 16-bit, low byte first on every host
  std::array<char, 3> mode;

  std::int16_t Band() const;
  void SetBand(std::int16_t value);

  std::span<std::uint8_t, 58> Bytes();
  std::span<const std::uint8_t, 58> Bytes() const;
};

static_assert(sizeof(CountyRecord) == 58, "CountyRecord must stay 58 bytes");
static_assert(alignof(CountyRecord) == 1, "CountyRecord must have no padding");

inline constexpr int kRecordLength = 58;
inline constexpr int kKeyLength = 20;

}  // namespace countylog
