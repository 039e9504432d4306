#include "commands/award/county_match.h"

#include <algorithm>
#include <array>
#include <utility>

namespace countylog {

namespace {

constexpr std::size_t kSuggestions = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Edit distance, for the nearest names only; texts are at most a field long.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::array<std::size_t, 64> row{};
  if (b.size() >= row.size()) b = b.substr(0, row.size() - 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::size_t Gap(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

std::vector<std::size_t> Nearest(std::string_view key, std::string_view state,
                                 const CountyList& list) {
  // The best few (distance, county), kept sorted; a name whose length alone puts it further
  // than the worst of them is not measured.
  std::vector<std::pair<std::size_t, std::size_t>> best;
  const auto worst = [&best] {
    return best.size() < kSuggestions ? std::size_t(-1) : best.back().first;
  };
  for (const CountyList::Key& name : state.empty() ? list.CountyKeys() : list.CountyKeys(state)) {
    if (Gap(name.key.size(), key.size()) >= worst()) continue;
    const std::size_t distance = Distance(key, name.key);
    if (distance >= worst()) continue;
    const auto same = std::find_if(best.begin(), best.end(),
                                   [&](const auto& entry) { return entry.second == name.county; });
    if (same != best.end()) {
      if (same->first <= distance) continue;
      best.erase(same);
    }
    best.insert(std::upper_bound(best.begin(), best.end(), std::make_pair(distance, name.county)),
                {distance, name.county});
    if (best.size() > kSuggestions) best.pop_back();
  }
  std::vector<std::size_t> nearest;
  for (const auto& entry : best) nearest.push_back(entry.second);
  return nearest;
}

}  // namespace

std::string CountyKey(std::string_view name) {
  // Words split at blanks and hyphens.
  std::vector<std::string> words;
  std::string word;
  for (const char c : Upper(Trim(name))) {
    if (c == ' ' || c == '-' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else if (c != '.' && c != '\'') {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));

  if (words.size() > 2 && words[words.size() - 2] == "CENSUS" && words.back() == "AREA") {
    words.resize(words.size() - 2);
  } else if (words.size() > 1 &&
             (words.back() == "COUNTY" || words.back() == "PARISH" || words.back() == "BOROUGH")) {
    words.pop_back();
  }
  std::string key;
  for (const std::string& w : words) key += w == "SAINT" ? "ST" : w;
  return key;
}

std::string StoredForm(const County& county) { return Upper(county.name) + "-" + county.state; }

CountyMatch MatchCounty(std::string_view storedText, const CountyList& list, Suggestions suggestions) {
  const bool suggest = suggestions == Suggestions::Offered;
  const std::string text = Upper(Trim(storedText));
  std::string_view name;
  std::string state;
  // The state after the last '-', else after the last ',' or blank.
  for (const char separator : std::array<char, 3>{'-', ',', ' '}) {
    const std::size_t at = text.rfind(separator);
    if (at == std::string::npos) continue;
    const std::string_view code = Trim(std::string_view(text).substr(at + 1));
    if (list.IsStateCode(code)) {
      state = code;
      name = Trim(std::string_view(text).substr(0, at));
      break;
    }
  }

  CountyMatch match;
  match.state = state;
  const std::string key = CountyKey(state.empty() ? std::string_view(text) : name);
  if (state.empty()) {
    // No state: the counties of that name anywhere are the suggestion, else the nearest.
    if (!suggest) return match;
    for (const std::string& code : list.States()) {
      const CountyList::Entry* entry = list.Find(code, key);
      if (entry != nullptr && !entry->nonTarget) {
        match.suggestions.push_back(entry->index);
        if (match.suggestions.size() == kSuggestions) break;
      }
    }
    if (match.suggestions.empty() && !key.empty()) match.suggestions = Nearest(key, "", list);
    return match;
  }
  if (const CountyList::Entry* entry = list.Find(state, key); entry != nullptr && !key.empty()) {
    match.kind = entry->nonTarget ? MatchKind::NonTarget : MatchKind::County;
    match.index = entry->index;
    match.alias = entry->alias;
    return match;
  }
  if (list.StateTotal(state) == 0) {
    // A state without counties (DC): every place in it is claimed for an adjoining county.
    for (std::size_t i = 0; i < list.NonTargets().size(); ++i) {
      if (list.NonTargets()[i].state == state) {
        match.kind = MatchKind::NonTarget;
        match.index = i;
        return match;
      }
    }
  }
  if (suggest && !key.empty()) match.suggestions = Nearest(key, state, list);
  return match;
}

}  // namespace countylog
