#include "commands/award/county_match.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

#include "console/terminal/cp437.h"

namespace countylog {

namespace {

constexpr std::size_t kSuggestions = 3;
constexpr std::size_t kFieldLength = 25;
// Stands for a character with no letter in the comparison form: it matches nothing.
constexpr char kNoLetter = '\x7f';

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\0'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

// --- Characters beyond ASCII -------------------------------------------------------------

// One UTF-8 sequence at `at`: its code point and length, or length 0 when it is not one.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (at + length > bytes.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, length};
}

// Valid UTF-8 with at least one character beyond ASCII: a text written by an import from a
// UTF-8 file. Otherwise the bytes are code page 437, as the Add screen stores them.
bool IsUtf8BeyondAscii(std::string_view bytes) {
  bool beyond = false;
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = DecodeUtf8(bytes, i).second;
    if (length == 0) return false;
    beyond = true;
    i += length;
  }
  return beyond;
}

// Base letters of U+00C0 to U+017F; '*' marks a character with none or with two letters.
constexpr std::string_view kLatin1Bases =
    "AAAAAA*CEEEEIIIIDNOOOOO*OUUUUY**AAAAAA*CEEEEIIIIDNOOOOO*OUUUUY*Y";
constexpr std::string_view kLatinABases =
    "AAAAAACCCCCCCCDDDDEEEEEEEEEEGGGGGGGGHHHHIIIIIIIIII**JJKKKLLLLLLLLLLNNNNNNNNN"
    "OOOOOO**RRRRRRSSSSSSSSTTTTTTUUUUUUUUUUUUWWYYYZZZZZZS";
static_assert(kLatin1Bases.size() == 0x40 && kLatinABases.size() == 0x80, "one per character");

// The base letters of a letter beyond ASCII ("A" for Á, "AE" for Æ), "'" for a character
// written for an apostrophe, empty when it has none.
std::string_view BaseOf(char32_t cp) {
  switch (cp) {
    case U'\u00C6': case U'\u00E6': return "AE";
    case U'\u00DE': case U'\u00FE': return "TH";
    case U'\u00DF': return "SS";
    case U'\u0132': case U'\u0133': return "IJ";
    case U'\u0152': case U'\u0153': return "OE";
    case U'\u0218': case U'\u0219': return "S";
    case U'\u021A': case U'\u021B': return "T";
    case U'\u00B4': case U'\u02BB': case U'\u02BC': case U'\u2018': case U'\u2019': return "'";
    default: break;
  }
  if (cp >= 0xC0 && cp < 0x100) {
    const std::string_view base = kLatin1Bases.substr(cp - 0xC0, 1);
    return base == "*" ? std::string_view() : base;
  }
  if (cp >= 0x100 && cp < 0x180) {
    const std::string_view base = kLatinABases.substr(cp - 0x100, 1);
    return base == "*" ? std::string_view() : base;
  }
  return {};
}

// The upper-case form of a letter of Latin-1 and Latin Extended-A; others as they are.
char32_t UpperOf(char32_t cp) {
  if (cp < 0x80) return static_cast<char32_t>(UpperAscii(static_cast<char>(cp)));
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp == 0x131) return U'I';
  if (cp == 0x17F) return U'S';
  const bool evenUpper = (cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177);
  const bool oddUpper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
  if (evenUpper && cp % 2 == 1 && cp != 0x131) return cp - 1;
  if (oddUpper && cp % 2 == 0) return cp - 1;
  return cp;
}

// The text's characters beyond ASCII handed to `each` as code points, ASCII bytes as
// themselves: UTF-8 when the text is UTF-8, else code page 437 (255, a no-break space, as a
// blank).
template <typename Each>
void ForEachCharacter(std::string_view bytes, Each each) {
  if (IsUtf8BeyondAscii(bytes)) {
    for (std::size_t i = 0; i < bytes.size();) {
      if (static_cast<unsigned char>(bytes[i]) < 0x80) {
        each(static_cast<char32_t>(bytes[i++]));
        continue;
      }
      const auto [cp, length] = DecodeUtf8(bytes, i);
      each(cp);
      i += length;
    }
    return;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      each(static_cast<char32_t>(byte));
    } else {
      each(byte == 0xFF ? U' ' : Cp437ToUnicode(byte));
    }
  }
}

// Upper-case ASCII letters with the accents dropped; a character with no letter is kNoLetter.
std::string Folded(std::string_view bytes) {
  std::string folded;
  folded.reserve(bytes.size());
  ForEachCharacter(bytes, [&](char32_t cp) {
    if (cp < 0x80) {
      folded += UpperAscii(static_cast<char>(cp));
    } else if (cp == U'\u00A0') {
      folded += ' ';
    } else if (const std::string_view base = BaseOf(cp); !base.empty()) {
      folded += base;
    } else {
      folded += kNoLetter;
    }
  });
  return folded;
}

// --- Names -------------------------------------------------------------------------------

using Words = std::vector<std::string>;

// Words of a folded name, split at blanks, hyphens and commas, '&' read as AND, without '.'
// and '\''.
Words SplitWords(std::string_view folded) {
  Words words;
  std::string word;
  const auto end = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (const char c : folded) {
    if (IsBlank(c) || c == '-' || c == ',') {
      end();
    } else if (c == '&') {
      end();
      words.emplace_back("AND");
    } else if (c != '.' && c != '\'') {
      word += c;
    }
  }
  end();
  return words;
}

bool EndsWith(const Words& words, std::initializer_list<std::string_view> tail) {
  if (words.size() <= tail.size()) return false;  // a designation alone names nothing
  return std::equal(tail.begin(), tail.end(), words.end() - static_cast<long>(tail.size()));
}

bool StartsWith(const Words& words, std::initializer_list<std::string_view> head) {
  if (words.size() <= head.size()) return false;
  return std::equal(head.begin(), head.end(), words.begin());
}

// What a county is called besides its name, after it (JACKSON COUNTY) or before it with OF
// (MUNICIPALITY OF ANCHORAGE). CITY is not one: Baltimore City is not Baltimore.
void DropDesignation(Words& words) {
  using Tail = std::initializer_list<std::string_view>;
  for (const Tail tail : {Tail{"CITY", "AND", "BOROUGH"}, Tail{"CITY", "AND", "COUNTY"},
                          Tail{"CENSUS", "AREA"}, Tail{"MUNICIPALITY"}, Tail{"COUNTY"},
                          Tail{"CO"}, Tail{"CNTY"}, Tail{"PARISH"}, Tail{"BOROUGH"}}) {
    if (EndsWith(words, tail)) {
      words.resize(words.size() - tail.size());
      return;
    }
  }
  for (const Tail head : {Tail{"CITY", "AND", "BOROUGH", "OF"}, Tail{"CITY", "AND", "COUNTY", "OF"},
                          Tail{"MUNICIPALITY", "OF"}, Tail{"COUNTY", "OF"}, Tail{"PARISH", "OF"},
                          Tail{"BOROUGH", "OF"}}) {
    if (StartsWith(words, head)) {
      words.erase(words.begin(), words.begin() + static_cast<long>(head.size()));
      return;
    }
  }
}

std::string KeyOf(const Words& words) {
  std::string key;
  for (const std::string& w : words) {
    key += w == "SAINT" ? "ST" : w == "SAINTE" ? "STE" : w;
  }
  return key;
}

// Alaska's judicial districts by their ordinal: 1ST JD, FIRST JUDICIAL DISTRICT, JD 4,
// SECOND JD (NW). The key of the district's name, or empty when the words are not one.
std::string JudicialDistrictKey(const Words& words) {
  struct District {
    std::array<std::string_view, 3> ordinals;
    std::string_view direction;
    std::string_view key;
  };
  static constexpr std::array<District, 4> kDistricts = {{
      {{"FIRST", "1ST", "1"}, "SE", "FIRSTJUDICIALDISTRICT"},
      {{"SECOND", "2ND", "2"}, "NW", "SECONDJUDICIALDISTRICT"},
      {{"THIRD", "3RD", "3"}, "SC", "THIRDJUDICIALDISTRICT"},
      {{"FOURTH", "4TH", "4"}, "C", "FOURTHJUDICIALDISTRICT"},
  }};
  if (words.size() < 2) return {};
  std::vector<std::string_view> rest(words.begin(), words.end());
  const std::string_view last = rest.back();
  std::string_view direction;
  if (last.size() >= 3 && last.front() == '(' && last.back() == ')') {
    direction = last.substr(1, last.size() - 2);
    rest.pop_back();
  }
  for (const District& district : kDistricts) {
    const auto isOrdinal = [&](std::string_view w) {
      return std::find(district.ordinals.begin(), district.ordinals.end(), w) !=
             district.ordinals.end();
    };
    std::vector<std::string_view> designators;
    if (rest.size() >= 2 && isOrdinal(rest.front())) {
      designators.assign(rest.begin() + 1, rest.end());
    } else if (rest.size() >= 2 && isOrdinal(rest.back())) {
      designators.assign(rest.begin(), rest.end() - 1);
    } else {
      continue;
    }
    bool judicial = false;
    for (const std::string_view w : designators) {
      if (w == "JD" || w == "JUDICIAL" || w == "JUD") {
        judicial = true;
      } else if (w != "DISTRICT" && w != "DIST") {
        return {};
      }
    }
    // DISTRICT alone could be one of the state's election or recording districts.
    if (!judicial || (!direction.empty() && direction != district.direction)) return {};
    return std::string(district.key);
  }
  return {};
}

// --- Nearest names -----------------------------------------------------------------------

std::vector<std::size_t> Nearest(std::string_view key, std::string_view state,
                                 const CountyList& list) {
  return list.NearestNames(state).Nearest(key, kSuggestions);
}

// --- Reading a text ----------------------------------------------------------------------

// A state code as written: trimmed, without dots (D.C.).
std::string CodeOf(std::string_view word) {
  std::string code;
  for (const char c : Trim(word)) {
    if (c != '.') code += c;
  }
  return code;
}

struct Reading {
  std::string state;
  std::string_view name;
  bool stateFirst = false;
  bool coAfterBlank = false;  // ended in CO after a blank, which is no state
};

Reading Read(std::string_view text, const CountyList& list) {
  Reading reading;
  for (const char separator : {'-', ',', ' '}) {
    const std::size_t at = text.rfind(separator);
    if (at == std::string_view::npos) continue;
    std::string code = CodeOf(text.substr(at + 1));
    if (!list.IsStateCode(code)) continue;
    if (separator == ' ' && code == "CO") {
      reading.coAfterBlank = true;
      continue;
    }
    reading.state = std::move(code);
    reading.name = Trim(text.substr(0, at));
    return reading;
  }
  if (const std::size_t at = text.find_first_of(", "); at != std::string_view::npos) {
    std::string code = CodeOf(text.substr(0, at));
    if (list.IsStateCode(code)) {
      std::string_view rest = text.substr(at + 1);
      while (!rest.empty() && (IsBlank(rest.front()) || rest.front() == ',')) rest.remove_prefix(1);
      reading.state = std::move(code);
      reading.name = Trim(rest);
      reading.stateFirst = true;
    }
  }
  return reading;
}

// The place of a state that has no target counties (DC), if it is one.
const NonTarget* PlaceOfStateWithoutTargets(std::string_view state, const CountyList& list,
                                            std::size_t& index) {
  if (list.StateTotal(state) != 0) return nullptr;
  for (std::size_t i = 0; i < list.NonTargets().size(); ++i) {
    if (list.NonTargets()[i].state == state) {
      index = i;
      return &list.NonTargets()[i];
    }
  }
  return nullptr;
}

bool Credit(const CountyList::Entry* entry, const std::string& state, CountyMatch& match) {
  if (entry == nullptr) return false;
  match.kind = entry->nonTarget ? MatchKind::NonTarget : MatchKind::County;
  match.index = entry->index;
  match.alias = entry->alias;
  match.state = state;
  return true;
}

// The counties of this key anywhere, Colorado's first when the text ended in CO.
std::vector<std::size_t> NamedAnywhere(const std::string& key, bool coloradoFirst,
                                       const CountyList& list) {
  std::vector<std::size_t> named;
  if (coloradoFirst) {
    const CountyList::Entry* entry = list.Find("CO", key);
    if (entry != nullptr && !entry->nonTarget) named.push_back(entry->index);
  }
  for (const std::string& code : list.States()) {
    if (named.size() == kSuggestions) break;
    const CountyList::Entry* entry = list.Find(code, key);
    if (entry != nullptr && !entry->nonTarget &&
        std::find(named.begin(), named.end(), entry->index) == named.end()) {
      named.push_back(entry->index);
    }
  }
  return named;
}

std::string NameKey(std::string_view foldedName, Words* wordsOut = nullptr) {
  Words words = SplitWords(foldedName);
  DropDesignation(words);
  std::string key = KeyOf(words);
  if (wordsOut != nullptr) *wordsOut = std::move(words);
  return key;
}

}  // namespace

std::string CountyKey(std::string_view name) { return NameKey(Folded(Trim(name))); }

std::string StoredForm(const County& county) {
  std::string name = Upper(county.name);
  if (name.size() + 1 + county.state.size() > kFieldLength) {
    constexpr std::string_view kLong = " JUDICIAL DISTRICT";
    if (const std::size_t at = name.find(kLong); at != std::string::npos) {
      name.replace(at, kLong.size(), " JD");
    }
  }
  return name + "-" + county.state;
}

std::size_t StoredFormInto(const County& county, std::array<char, 25>& field) {
  const std::size_t length = county.name.size() + 1 + county.state.size();
  if (length > kFieldLength) {
    // A long name, which may be shortened: rare enough to take the long way.
    const std::string form = StoredForm(county);
    if (form.size() > kFieldLength) return 0;
    std::copy(form.begin(), form.end(), field.begin());
    return form.size();
  }
  auto at = std::transform(county.name.begin(), county.name.end(), field.begin(), UpperAscii);
  *at++ = '-';
  std::copy(county.state.begin(), county.state.end(), at);
  return length;
}

CountyMatch MatchCounty(std::string_view storedText, const CountyList& list, Suggestions suggestions) {
  const bool suggest = suggestions == Suggestions::Offered;
  const std::string folded = Folded(storedText);
  std::string_view text = Trim(folded);
  while (!text.empty() && (text.back() == '.' || IsBlank(text.back()))) text.remove_suffix(1);

  CountyMatch match;
  std::size_t placeIndex = 0;
  // DC or D.C. alone.
  {
    std::string bare;
    for (const char c : text) {
      if (c != '.' && !IsBlank(c)) bare += c;
    }
    if (list.IsStateCode(bare) && PlaceOfStateWithoutTargets(bare, list, placeIndex) != nullptr) {
      match.kind = MatchKind::NonTarget;
      match.index = placeIndex;
      match.state = bare;
      return match;
    }
  }

  const Reading reading = Read(text, list);
  if (!reading.state.empty()) {
    match.state = reading.state;
    Words words;
    const std::string key = NameKey(reading.name, &words);
    if (!key.empty() && Credit(list.Find(reading.state, key), reading.state, match)) return match;
    if (reading.state == "AK") {
      const std::string district = JudicialDistrictKey(words);
      if (!district.empty() && Credit(list.Find("AK", district), "AK", match)) return match;
    }
    if (PlaceOfStateWithoutTargets(reading.state, list, placeIndex) != nullptr) {
      // A state without counties (DC): every place in it is claimed for an adjoining county.
      match.kind = MatchKind::NonTarget;
      match.index = placeIndex;
      match.state = reading.state;
      return match;
    }
    if (reading.stateFirst) {
      // DE SOTO is not Delaware's SOTO: a name found in other states, the text names none.
      std::vector<std::size_t> named = NamedAnywhere(NameKey(text), false, list);
      if (!named.empty()) {
        match.state.clear();
        if (suggest) match.suggestions = std::move(named);
        return match;
      }
    }
    if (suggest && !key.empty()) match.suggestions = Nearest(key, reading.state, list);
    return match;
  }

  const std::string key = NameKey(text);
  // DISTRICT OF COLUMBIA: the name of a place that is a state of its own.
  for (std::size_t i = 0; i < list.NonTargets().size() && !key.empty(); ++i) {
    const NonTarget& place = list.NonTargets()[i];
    if (list.StateTotal(place.state) == 0 && CountyKey(place.name) == key) {
      match.kind = MatchKind::NonTarget;
      match.index = i;
      match.state = place.state;
      return match;
    }
  }
  // No state: the counties of that name anywhere are the suggestion, else the nearest.
  if (!suggest || key.empty()) return match;
  match.suggestions = NamedAnywhere(key, reading.coAfterBlank, list);
  if (match.suggestions.empty()) match.suggestions = Nearest(key, "", list);
  return match;
}

LogFormText LogFormOfImported(std::string_view utf8) {
  LogFormText out;
  out.text.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    char32_t cp = byte;
    std::size_t length = 1;
    if (byte >= 0x80) {
      const auto decoded = DecodeUtf8(utf8, i);
      if (decoded.second == 0) {
        out.changed = true;  // not UTF-8: read as Latin-1
      } else {
        cp = decoded.first;
        length = decoded.second;
      }
    }
    i += length;
    if (cp < 0x80) {
      out.text += UpperAscii(static_cast<char>(cp));
      continue;
    }
    const char32_t upper = UpperOf(cp);
    if (const std::optional<std::uint8_t> code = UnicodeToCp437(upper); code && *code >= 0x80) {
      out.text += static_cast<char>(*code);
      continue;
    }
    out.changed = true;
    const std::string_view base = BaseOf(upper);
    out.text += base.empty() ? std::string_view("?") : base;
  }
  return out;
}

}  // namespace countylog
