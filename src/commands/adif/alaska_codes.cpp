/*
 * Looks a name up in two fixed tables and gives the code in the table's own spelling. Both sides
 * of each comparison are folded alike, so that spelling differences drop out; the current codes
 * are tried first, the renames only when none of them matches.
 */
#include "commands/adif/alaska_codes.h"

#include <array>

namespace countylog {

namespace {

// ADIF 3.1.6's Alaska codes not marked deleted.
constexpr std::array<std::string_view, 33> kCurrent{
    "Haines",          "Hoonah-Angoon",      "Juneau",          "Ketchikan Gateway",
    "Petersburg",      "Prince of Wales-Hyder", "Sitka",        "Skagway",
    "Wales-Hyder",     "Wrangell",           "Yakutat",         "Kusilvak",
    "Nome",            "North Slope",        "Northwest Arctic", "Aleutians East",
    "Aleutians West",  "Anchorage",          "Bristol Bay",     "Dillingham",
    "Kenai Peninsula", "Kodiak Island",      "Lake and Peninsula", "Matanuska-Susitna",
    "Pribilof Islands", "Valdez-Cordova",    "Bethel",          "Denali",
    "Fairbanks",       "Fairbanks North Star", "Saint Matthew Island", "Southeast Fairbanks",
    "Yukon-Koyukuk",
};

struct Rename {
  std::string_view from;
  std::string_view to;
};
// Each `to` is returned as it stands, without a lookup in kCurrent, so it must be spelled exactly
// as the current code is there.
constexpr std::array<Rename, 3> kRenamed{{
    {"Wade Hampton", "Kusilvak"},
    {"Chugach", "Valdez-Cordova"},
    {"Copper River", "Valdez-Cordova"},
}};

// Letters and digits alone, upper case: "Matanuska Susitna" and "Matanuska-Susitna" alike.
std::string Folded(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Bytes outside ASCII are dropped too: a name with no ASCII letter or digit folds to nothing
    // and matches no entry.
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) folded += c;
  }
  return folded;
}

}  // namespace

std::optional<std::string> AdifAlaskaCode(std::string_view name) {
  const std::string folded = Folded(name);
  for (const std::string_view code : kCurrent) {
    // The whole folded name must match: WALESHYDER does not find PRINCEOFWALESHYDER.
    if (Folded(code) == folded) return std::string(code);
  }
  for (const Rename& rename : kRenamed) {
    if (Folded(rename.from) == folded) return std::string(rename.to);
  }
  return std::nullopt;
}

}  // namespace countylog
