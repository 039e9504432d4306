#include "console/number_parser.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace countylog {

namespace {

using Status = IntegerItem::Status;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTypeMark(char c) { return c == '%' || c == '&' || c == '!' || c == '#'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A decimal number may have blanks anywhere inside it; this finds the character that
// would continue it, without taking the blanks before a character that cannot.
std::size_t NextSignificant(std::string_view line, std::size_t i) {
  while (i < line.size() && line[i] == ' ') ++i;
  return i;
}

// Halves go to the even neighbour, whatever the floating-point environment says.
double RoundHalfEven(double v) {
  const double down = std::floor(v);
  const double fraction = v - down;
  if (fraction > 0.5) return down + 1.0;
  if (fraction < 0.5) return down;
  return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

bool IsWhole(double v) { return std::floor(v) == v; }

// What a type mark demands of the number before it is turned into the integer.
bool MeetsTypeMark(char mark, double v) {
  switch (mark) {
    case '%':
      return IsWhole(v) && v >= -32768.0 && v <= 32767.0;
    case '&':
      return IsWhole(v) && v >= -2147483648.0 && v <= 2147483647.0;
    default:
      return true;
  }
}

IntegerItem Finish(double v, char mark, std::size_t end) {
  IntegerItem item;
  item.end = end;
  if (!MeetsTypeMark(mark, v)) {
    item.status = Status::TypeMismatch;
    return item;
  }
  const double r = RoundHalfEven(v);
  if (r < -32768.0 || r > 32767.0) {
    item.status = Status::Overflow;
    return item;
  }
  item.value = static_cast<std::int16_t>(r);
  return item;
}

// &H, &O or a lone &: a 16-bit pattern, or a negated value with a sign after the prefix.
IntegerItem ParsePrefixed(std::string_view line, std::size_t i) {
  ++i;  // the &
  bool hex = false;
  if (i < line.size() && (line[i] == 'H' || line[i] == 'h')) {
    hex = true;
    ++i;
  } else if (i < line.size() && (line[i] == 'O' || line[i] == 'o')) {
    ++i;
  }
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  bool tooBig = false;
  for (; i < line.size(); ++i) {
    const int digit = hex ? HexDigit(line[i]) : (line[i] >= '0' && line[i] <= '7' ? line[i] - '0' : -1);
    if (digit < 0) break;
    if (!tooBig) {
      value = value * (hex ? 16u : 8u) + static_cast<std::uint32_t>(digit);
      if (value > 65535u) tooBig = true;
    }
  }
  // The pattern is already a 16-bit integer, so no type mark can fail it.
  if (i < line.size() && IsTypeMark(line[i])) ++i;

  IntegerItem item;
  item.end = i;
  if (tooBig) {
    item.status = Status::Overflow;
    return item;
  }
  std::int32_t result = 0;
  if (negative) {
    result = -static_cast<std::int32_t>(value);
    if (result < -32768) {
      item.status = Status::Overflow;
      return item;
    }
  } else {
    result = value > 32767u ? static_cast<std::int32_t>(value) - 65536 : static_cast<std::int32_t>(value);
  }
  item.value = static_cast<std::int16_t>(result);
  return item;
}

IntegerItem ParseDecimal(std::string_view line, std::size_t i) {
  std::size_t end = i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    end = ++i;
  }

  std::string digits;  // mantissa digits, leading zeros dropped
  std::size_t fractionDigits = 0;
  bool sawDigit = false;
  bool sawPoint = false;
  bool sawExponent = false;

  enum class Part : std::uint8_t { Whole, Fraction };
  auto takeDigits = [&](Part part) {
    for (;;) {
      const std::size_t j = NextSignificant(line, i);
      if (j >= line.size() || !IsDigit(line[j])) return;
      sawDigit = true;
      if (!(digits.empty() && line[j] == '0')) digits.push_back(line[j]);
      if (part == Part::Fraction) ++fractionDigits;
      end = i = j + 1;
    }
  };

  takeDigits(Part::Whole);
  std::size_t j = NextSignificant(line, i);
  if (j < line.size() && line[j] == '.') {
    sawPoint = true;
    end = i = j + 1;
    takeDigits(Part::Fraction);
  }
  std::int64_t exponent = 0;
  j = NextSignificant(line, i);
  if (sawDigit && j < line.size() &&
      (line[j] == 'E' || line[j] == 'e' || line[j] == 'D' || line[j] == 'd')) {
    sawExponent = true;
    end = i = j + 1;
    bool exponentNegative = false;
    j = NextSignificant(line, i);
    if (j < line.size() && (line[j] == '+' || line[j] == '-')) {
      exponentNegative = line[j] == '-';
      end = i = j + 1;
    }
    for (;;) {
      j = NextSignificant(line, i);
      if (j >= line.size() || !IsDigit(line[j])) break;
      if (exponent < 1000000) exponent = exponent * 10 + (line[j] - '0');
      end = i = j + 1;
    }
    if (exponentNegative) exponent = -exponent;
  }

  char mark = 0;
  j = NextSignificant(line, i);
  if (j < line.size() && IsTypeMark(line[j])) {
    mark = line[j];
    end = j + 1;
  }

  if (digits.empty()) return Finish(0.0, mark, end);

  // A plain whole number small enough is taken exactly.
  if (!sawPoint && !sawExponent && digits.size() <= 9) {
    std::int64_t whole = std::stoll(digits);
    if (negative) whole = -whole;
    return Finish(static_cast<double>(whole), mark, end);
  }

  // Every other number is a double. Its decimal magnitude decides overflow and underflow
  // before the conversion, so a huge exponent cannot be mistaken for either.
  const std::int64_t scale = exponent - static_cast<std::int64_t>(fractionDigits);
  const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) - 1 + scale;
  IntegerItem item;
  item.end = end;
  if (magnitude > 400) {
    item.status = Status::Overflow;
    return item;
  }
  double v = 0.0;
  if (magnitude >= -400) {
    std::string text = digits + "e" + std::to_string(scale);
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
      if (magnitude > 0) {
        item.status = Status::Overflow;
        return item;
      }
      v = 0.0;
    } else if (std::isinf(v)) {
      item.status = Status::Overflow;
      return item;
    }
  }
  return Finish(negative ? -v : v, mark, end);
}

}  // namespace

IntegerItem ParseIntegerItem(std::string_view line, std::size_t start) {
  std::size_t i = start < line.size() ? start : line.size();
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '&') return ParsePrefixed(line, i);
  return ParseDecimal(line, i);
}

}  // namespace countylog
