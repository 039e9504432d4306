// The integer item parser on arbitrary lines: it must stay inside the line, read only what it
// needs, and give back any 16-bit value written in decimal or hexadecimal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/number_parser.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "number_parser_fuzz: %s\n", what);
    std::abort();
  }
}

bool Same(const countylog::IntegerItem& a, const countylog::IntegerItem& b) {
  return a.status == b.status && a.end == b.end &&
         (a.status != countylog::IntegerItem::Status::Ok || a.value == b.value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using countylog::IntegerItem;
  using countylog::ParseIntegerItem;
  if (size < 3) return 0;
  const auto pattern = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
  const std::string_view line(reinterpret_cast<const char*>(data + 3), size - 3);
  const std::size_t start = data[0] % (line.size() + 1);

  const IntegerItem item = ParseIntegerItem(line, start);
  Check(item.status == IntegerItem::Status::Ok || item.status == IntegerItem::Status::Overflow ||
            item.status == IntegerItem::Status::TypeMismatch,
        "status");
  Check(item.end <= line.size(), "end beyond the line");
  Check(item.end >= start, "end before the start");

  // What follows the number cannot change it: cut the line there, or put a separator there.
  const std::string cut(line.substr(0, item.end));
  Check(Same(ParseIntegerItem(cut, start), item), "a cut line reads differently");
  Check(Same(ParseIntegerItem(cut + ",", start), item), "a separator changes the number");

  // Round trips: every 16-bit value in decimal, and every 16-bit pattern in hexadecimal.
  const auto value = static_cast<std::int16_t>(pattern);
  const std::string decimal = std::to_string(value);
  const IntegerItem d = ParseIntegerItem(decimal, 0);
  Check(d.status == IntegerItem::Status::Ok && d.value == value && d.end == decimal.size(),
        "decimal round trip");
  char hex[16];
  std::snprintf(hex, sizeof hex, "&H%X", static_cast<unsigned>(pattern));
  const IntegerItem h = ParseIntegerItem(hex, 0);
  Check(h.status == IntegerItem::Status::Ok && h.value == value, "hexadecimal round trip");
  return 0;
}
