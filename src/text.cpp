/*
 * Text is handled byte by byte, without the locale: fields are filled and read back with their
 * blank padding, and TrimRight takes that padding off.
 */
#include "text.h"

#include <algorithm>

namespace countylog {

void StoreFixed(std::span<char> field, std::string_view text) {
  const std::size_t n = std::min(field.size(), text.size());
  std::copy_n(text.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

Text FieldText(std::span<const char> field) { return Text(field.begin(), field.end()); }

Order CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A plain char may be signed, and bytes from 128 up would then sort before the letters.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? Order::Less : Order::Greater;
  }
  if (a.size() == b.size()) return Order::Equal;
  return a.size() < b.size() ? Order::Less : Order::Greater;
}

Text UpperCase(std::string_view text) {
  Text out(text);
  for (char& c : out) {
    // Capitals lie 32 below: 'a' is 97, 'A' 65.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

Text TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return Text(text.substr(0, end));
}

int FindText(std::string_view text, std::string_view pattern) {
  // Without this an empty pattern would be found in an empty text, at 1.
  if (text.empty()) return 0;
  const auto pos = text.find(pattern);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

}  // namespace countylog
