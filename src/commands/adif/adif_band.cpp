/*
 * Converts between ADIF band names, the signed figure a band is stored as, and frequencies in MHz.
 * Figures and frequencies are looked up in one constant table, while a band's text is parsed by
 * its unit without the table. A parsed figure may therefore name no ADIF band: "41m" gives 41, for
 * which AdifBand has no name. The list of storable names is the table filtered through that same
 * parser, so the two cannot disagree.
 */
#include "commands/adif/adif_band.h"

#include <array>
#include <charconv>
#include <utility>

namespace countylog {

namespace {

struct Band {
  std::string_view name;
  double low;  // MHz, both ends in the band
  double high;
};

// ADIF 3.1.6's band enumeration.
constexpr std::array<Band, 33> kBands{{
    {"2190m", .1357, .1378},     {"630m", .472, .479},        {"560m", .501, .504},
    {"160m", 1.8, 2.0},          {"80m", 3.5, 4.0},           {"60m", 5.06, 5.45},
    {"40m", 7.0, 7.3},           {"30m", 10.1, 10.15},        {"20m", 14.0, 14.35},
    {"17m", 18.068, 18.168},     {"15m", 21.0, 21.45},        {"12m", 24.890, 24.99},
    {"10m", 28.0, 29.7},         {"8m", 40, 45},              {"6m", 50, 54},
    {"5m", 54.000001, 69.9},     {"4m", 70, 71},              {"2m", 144, 148},
    {"1.25m", 222, 225},         {"70cm", 420, 450},          {"33cm", 902, 928},
    {"23cm", 1240, 1300},        {"13cm", 2300, 2450},        {"9cm", 3300, 3500},
    {"6cm", 5650, 5925},         {"3cm", 10000, 10500},       {"1.25cm", 24000, 24250},
    {"6mm", 47000, 47200},       {"4mm", 75500, 81000},       {"2.5mm", 119980, 123000},
    {"2mm", 134000, 149000},     {"1mm", 241000, 250000},     {"submm", 300000, 7500000},
}};

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes off blanks and tabs but not line ends, so "40m" followed by a newline is refused later.
// The result points into the caller's text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A whole number of 1 to `most`, digits alone.
std::optional<int> Whole(std::string_view digits, int most) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end must be reached, which refuses "40x"; a figure too large for an int comes back as an
  // error. from_chars accepts a minus sign, so the lower limit of 1 is what refuses "-5".
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value < 1 || value > most) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::string> AdifBand(std::int16_t figure) {
  // The table writes 125 centimetres as 1.25m, so that figure cannot be built by the general rule.
  // Zero becomes "0m", which matches no band.
  const std::string name =
      figure == -125 ? "1.25m"
      : figure < 0   ? std::to_string(-static_cast<int>(figure)) + "cm"
                     : std::to_string(figure) + "m";
  for (const Band& band : kBands) {
    if (band.name == name) return name;
  }
  return std::nullopt;
}

std::optional<std::int16_t> BandFigure(std::string_view text) {
  std::string band(Trim(text));
  for (char& c : band) c = Lower(c);
  const std::string_view view(band);
  // Tested before the plain "m", since "70cm" ends with that too.
  if (view.ends_with("cm")) {
    // The limit is one higher than for metres because the figure is negated, and an int16_t
    // reaches down to -32768.
    const auto centimetres = Whole(view.substr(0, view.size() - 2), 32768);
    if (!centimetres) return std::nullopt;
    return static_cast<std::int16_t>(-*centimetres);
  }
  if (!view.ends_with("m") || view.ends_with("mm")) return std::nullopt;
  const std::string_view number = view.substr(0, view.size() - 1);
  const std::size_t point = number.find('.');
  if (point == std::string_view::npos) {
    const auto metres = Whole(number, 32767);
    if (!metres) return std::nullopt;
    return static_cast<std::int16_t>(*metres);
  }
  // Metres with a fraction, below a metre in whole centimetres: 1.25m, 0.70m.
  std::string_view fraction = number.substr(point + 1);
  while (fraction.size() > 2 && fraction.back() == '0') fraction.remove_suffix(1);
  // Zeros past the second place are gone by now, so "0.700m" passes as 70, while "1.255m" is no
  // whole number of centimetres and is refused.
  if (fraction.size() > 2 || fraction.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view metres = number.substr(0, point);
  if (metres.find_first_not_of("0123456789") != std::string_view::npos || metres.size() > 3) {
    return std::nullopt;
  }
  int centimetres = 0;
  for (const char c : metres) centimetres = centimetres * 10 + (c - '0');
  centimetres *= 100;
  // A missing digit counts as zero: "0.7m" gives 0 + 70 + 0 = 70, and "1.25m" gives 100 + 20 + 5 =
  // 125.
  for (std::size_t i = 0; i < 2; ++i) {
    centimetres += (i < fraction.size() ? fraction[i] - '0' : 0) * (i == 0 ? 10 : 1);
  }
  if (centimetres == 0 || (metres.empty() && fraction.empty())) return std::nullopt;
  // A whole number of metres is stored as metres.
  if (centimetres % 100 == 0) return static_cast<std::int16_t>(centimetres / 100);
  return static_cast<std::int16_t>(-centimetres);
}

std::span<const std::string_view> StoredBandNames() {
  // Built once, on the first call; the names view string literals, so the returned span stays
  // valid afterwards.
  static const auto kept = [] {
    std::pair<std::array<std::string_view, kBands.size()>, std::size_t> names{};
    for (const Band& band : kBands) {
      if (BandFigure(band.name)) names.first[names.second++] = band.name;
    }
    return names;
  }();
  return std::span(kept.first.data(), kept.second);
}

std::optional<std::string> AdifBandOfFrequency(std::string_view megahertz) {
  const std::string_view text = Trim(megahertz);
  // An ADIF number: digits with at most one '.', no sign (no band is below zero).
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos ||
      text.find('.') != text.rfind('.') || text == ".") {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Both ends count and the first match wins: 54 is 6m, as 5m starts just above it.
  for (const Band& band : kBands) {
    if (value >= band.low && value <= band.high) return std::string(band.name);
  }
  return std::nullopt;
}

std::string ShownBand(std::int16_t figure) {
  if (figure < 0) {
    // A negative figure without an ADIF name, such as -1, falls through to the bare number.
    if (const auto band = AdifBand(figure)) return *band;
  }
  return std::to_string(figure);
}

}  // namespace countylog
