#include "log/county_record.h"

namespace countylog {

std::int16_t CountyRecord::Band() const {
  // Assembled byte by byte so the file's low-byte-first order holds on any host.
  const auto bits = static_cast<std::uint16_t>(band[0] | (band[1] << 8));
  return static_cast<std::int16_t>(bits);
}

void CountyRecord::SetBand(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  band[0] = static_cast<std::uint8_t>(bits & 0xFFu);
  band[1] = static_cast<std::uint8_t>(bits >> 8);
}

std::span<std::uint8_t, 58> CountyRecord::Bytes() {
  return std::span<std::uint8_t, 58>(reinterpret_cast<std::uint8_t*>(this), 58);
}

std::span<const std::uint8_t, 58> CountyRecord::Bytes() const {
  return std::span<const std::uint8_t, 58>(reinterpret_cast<const std::uint8_t*>(this), 58);
}

}  // namespace countylog
