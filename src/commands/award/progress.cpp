/*
 * Turns the award log's tallies into a progress report and writes it as text, CSV or JSON.
 * ComputeProgress asks the log for the main tally and the endorsement counts in one call,
 * FromTally moves that tally into a Progress and sorts the unmatched texts, and FormatProgress
 * hands the result to one of three writers. A Progress names counties and places without target
 * counties by their index, so the list given to the writers must number them as the log does. The
 * writers share the state filter, and a class or tier of 0 means there is none. The text form
 * trims its suggestions to the line, while CSV and JSON give them all.
 */
#include "commands/award/progress.h"

#include <algorithm>
#include <array>
#include <utility>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <cstring>

#include "commands/award/county_match.h"
#include "commands/record_text.h"

namespace countylog {

namespace {

// The columns a text line aims at: needed names wrap before passing it, and the nearest names on
// an unmatched line get what is left of it, though never less than 20.
constexpr std::size_t kLineWidth = 79;
// The order here is the order of the mode rows, which come after the band rows in each output
// form.
constexpr ModeGroup kEndorsedGroups[] = {ModeGroup::Ssb, ModeGroup::Cw, ModeGroup::Digital};

std::string Plural(int n, const char* one, const char* many) {
  return Thousands(n) + " " + (n == 1 ? one : many);
}

// Shown text is UTF-8: its width is its characters, not its bytes.
std::size_t Width(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter such as C3 A9
  // adds one. Each character counts as one column.
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

// Text already at or over the width comes back whole: nothing is cut, and the columns after it
// move right.
std::string PadRight(std::string text, std::size_t width) {
  const std::size_t has = Width(text);
  if (has < width) text.append(width - has, ' ');
  return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
  const std::size_t has = Width(text);
  return has < width ? std::string(width - has, ' ') + text : text;
}

// No states chosen means all of them. Otherwise the match is exact, case included.
bool Selected(const ProgressOptions& options, std::string_view state) {
  return options.states.empty() ||
         std::find(options.states.begin(), options.states.end(), state) != options.states.end();
}

// The texts of the chosen states; a text naming no state is of none.
std::vector<const TextCount*> Chosen(const std::vector<TextCount>& texts,
                                     const ProgressOptions& options) {
  // The pointers lead into the caller's vector and keep its order, so that vector must outlive
  // them unchanged.
  std::vector<const TextCount*> chosen;
  for (const TextCount& text : texts) {
    if (Selected(options, text.state)) chosen.push_back(&text);
  }
  return chosen;
}

// The chosen states that have no target counties (DC), in the order given.
std::vector<std::string> ChosenWithoutTargets(const CountyList& list,
                                              const ProgressOptions& options) {
  // With no states chosen the result is empty, so such a state is reported only when asked for by
  // name. One given twice is listed once.
  std::vector<std::string> states;
  for (const std::string& state : options.states) {
    if (list.StateTotal(state) == 0 &&
        std::find(states.begin(), states.end(), state) == states.end()) {
      states.push_back(state);
    }
  }
  return states;
}

std::string KindText(const std::string& kind) {
  if (kind == "independent-city") return "an independent city";
  if (kind == "federal-district") return "the federal district";
  return kind;
}

// Names joined with ", ", wrapped at the line width under `indent`.
void AppendWrapped(std::string& out, const std::string& head, const std::vector<std::string>& names,
                   std::size_t indent) {
  std::string line = head;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The comma belongs to the item, so it is counted in the width and never starts a line. With
    // 70 bytes on the line, "Jefferson," needs 70 + 1 + 10 = 81, over 79, and begins a new one.
    const std::string item = names[i] + (i + 1 < names.size() ? "," : "");
    if (line.size() + 1 + item.size() > kLineWidth) {
      out += line + "\n";
      line = std::string(indent, ' ') + item;
    } else {
      line += " " + item;
    }
  }
  out += line + "\n";
}

// Record bytes as Shown has them, appended: most are plain and go as they are. Their width.
std::size_t AppendShown(std::string& out, std::string_view bytes, Charset charset) {
  // Plain bytes take one column each, which is why their count can stand for their width without a
  // scan.
  if (IsPlainText(bytes)) {
    out += bytes;
    return bytes.size();
  }
  const std::string shown = Shown(bytes, charset);
  out += shown;
  return Width(shown);
}

// The nearest names that fit the room after "nearest: ", the first always, each a county's
// stored form as shown: made into `forms`, one after another, `ends` where each ends.
void Suggestion(const TextCount& text, const CountyList& list, std::size_t room, std::string& forms,
                std::vector<std::size_t>& ends) {
  // Both buffers belong to the caller and are emptied here, so that a run of texts reuses their
  // memory.
  forms.clear();
  ends.clear();
  std::size_t joined = 0;
  for (const std::size_t index : text.suggestions) {
    const std::size_t from = forms.size();
    const County county = list.Counties()[index];
    std::array<char, 25> field;
    const std::size_t size = StoredFormInto(county, field);
    // One too long for a field is as StoredForm makes it.
    if (size == 0) {
      AppendShown(forms, StoredForm(county), Charset::Utf8);
    } else {
      AppendShown(forms, std::string_view(field.data(), size), Charset::Utf8);
    }
    // The length of the names so far with ", " between them, though forms itself holds no
    // separators. Names of 12 and 14 bytes give 12, then 12 + 2 + 14 = 28.
    const std::size_t next = ends.empty() ? forms.size() - from : joined + 2 + (forms.size() - from);
    // The 9 is the length of "nearest: ". In a room of 44, names of 12 and 14 take 28 + 9 = 37 and
    // fit; a third of 10 would make 40 + 9 = 49, so its bytes are taken off again. The loop stops
    // there, so a shorter name further away never takes the place of a nearer one.
    if (!ends.empty() && next + 9 > room) {
      forms.resize(from);
      break;
    }
    joined = next;
    ends.push_back(forms.size());
  }
}

// The length of the hint the names make: 0 for none.
std::size_t HintLength(const std::string& forms, const std::vector<std::size_t>& ends) {
  // The lead-in, the names and a two-byte separator between neighbours: 9 + 26 + 2 = 37 for names
  // of 12 and 14. It must agree with what AppendSuggestion writes, since the caller decides by it
  // whether the hint fits.
  return ends.empty() ? 0 : 9 + forms.size() + 2 * (ends.size() - 1);
}

// A start above 0 marks every name but the first, which holds because no stored form is empty.
void AppendSuggestion(std::string& out, std::string_view forms, const std::vector<std::size_t>& ends) {
  out += "nearest: ";
  std::size_t from = 0;
  for (const std::size_t end : ends) {
    if (from > 0) out += ", ";
    out += forms.substr(from, end - from);
    from = end;
  }
}

// Written straight to the end of out, without a temporary string. A width of 0 gives the bare
// number, and a number wider than the field is written whole.
void AppendNumberPadded(std::string& out, int value, std::size_t width) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const auto size = static_cast<std::size_t>(end - digits);
  if (size < width) out.append(width - size, ' ');
  out.append(digits, size);
}

// A text's line: the text, its records, and its reason or nearest names or both, as the room
// after them allows.
void AppendUnmatched(std::string& out, const TextCount& text, const CountyList& list, Charset charset,
                     std::string& forms, std::vector<std::size_t>& ends) {
  out += "  ";
  const std::size_t shownWidth = AppendShown(out, text.text, charset);
  if (shownWidth < 25) out.append(25 - shownWidth, ' ');
  out += ' ';
  const std::size_t before = out.size();
  AppendNumberPadded(out, text.records, 5);
  out += "  ";
  // The text is measured in characters, the rest in bytes, which are all ASCII there. A text of up
  // to 25 columns with up to 5 digits of records gives 2 + 25 + 1 + 7 = 35.
  const std::size_t width = 2 + std::max<std::size_t>(shownWidth, 25) + 1 + (out.size() - before);
  // A width of 35 leaves 79 - 35 = 44. From a width of 59 on the room stays at 20, so a long text
  // still gets a hint and its line may run past the limit.
  const std::size_t room = width < kLineWidth - 20 ? kLineWidth - width : 20;
  Suggestion(text, list, room, forms, ends);
  const std::size_t hint = HintLength(forms, ends);
  if (!text.reason.empty()) {
    out += text.reason;
    // The reason comes first and is never cut; the names follow only if the whole hint fits. In a
    // room of 44 a hint of 37 fits beside a reason of 5 (5 + 2 + 37 = 44) but not beside one of 6.
    if (hint != 0 && text.reason.size() + 2 + hint <= room) {
      out += "; ";
      AppendSuggestion(out, forms, ends);
    }
  } else if (hint != 0) {
    AppendSuggestion(out, forms, ends);
  } else {
    out += "no county near it";
  }
  out += '\n';
}

// The same line made in place and appended whole, for the commonest: a text and nearest
// names all plain, which show as they are stored. False, with nothing appended, for any other.
bool AppendPlainUnmatched(std::string& out, const TextCount& text, const CountyList& list) {
  // The line must come out byte for byte as AppendUnmatched would make it, so the widths 25 and 5,
  // the room and the rule for dropping names have to change in both places together.
  const std::string_view stored = text.text;
  const std::string_view reason = text.reason;
  if (reason.size() > 256 || !IsPlainText(stored)) return false;
  char line[1024];
  char* at = line;
  const auto put = [&](std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  };
  // Starts from the width already used, so a field that is full or over gets no spaces.
  const auto fill = [&](std::size_t has, std::size_t width) {
    for (; has < width; ++has) *at++ = ' ';
  };
  put("  ");
  put(stored);
  fill(stored.size(), 25);
  put(" ");
  char digits[16];
  const auto digitsEnd = std::to_chars(digits, digits + sizeof digits, text.records).ptr;
  fill(static_cast<std::size_t>(digitsEnd - digits), 5);
  put(std::string_view(digits, static_cast<std::size_t>(digitsEnd - digits)));
  put("  ");
  // The text is plain, so the bytes written so far are also the columns, and no separate count of
  // characters is needed.
  const auto width = static_cast<std::size_t>(at - line);
  const std::size_t room = width < kLineWidth - 20 ? kLineWidth - width : 20;
  // The stored forms of the nearest names that fit, one after another.
  char forms[256];
  std::size_t ends[32];
  std::size_t names = 0, size = 0, joined = 0;
  for (const std::size_t index : text.suggestions) {
    const County county = list.Counties()[index];
    // The stored form is the name, a hyphen and the state, so its length is known before any byte
    // is copied.
    const std::size_t length = county.name.size() + 1 + county.state.size();
    // A long name may be shortened to fit a field: the long way takes it.
    if (length > 25 || names == std::size(ends) || !IsPlainText(county.name) || !IsPlainText(county.state)) {
      return false;
    }
    // The same sum and limit as in Suggestion. The room is at most 44 here, so after a first name
    // of up to 25 bytes the names stop well before either array is full.
    const std::size_t next = names == 0 ? length : joined + 2 + length;
    if (names > 0 && next + 9 > room) break;
    char* form = forms + size;
    // Only the ASCII letters a to z are raised, whatever the locale; spaces, dots and the like
    // stay as they are.
    for (const char c : county.name) *form++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    *form++ = '-';
    county.state.copy(form, county.state.size());
    joined = next;
    size += length;
    ends[names++] = size;
  }
  // The separators are already in joined, so only the lead-in is added. HintLength adds them
  // itself and reaches the same value.
  const std::size_t hint = names == 0 ? 0 : 9 + joined;
  const auto putNames = [&] {
    put("nearest: ");
    // The step sets from to the end of the name just written and moves i on in one go. With ends
    // at 12 and 26 the names are bytes 0 to 12, then 12 to 26.
    for (std::size_t i = 0, from = 0; i < names; from = ends[i++]) {
      if (i > 0) put(", ");
      put(std::string_view(forms + from, ends[i] - from));
    }
  };
  if (!reason.empty()) {
    put(reason);
    if (hint != 0 && reason.size() + 2 + hint <= room) {
      put("; ");
      putNames();
    }
  } else if (hint != 0) {
    putNames();
  } else {
    put("no county near it");
  }
  put("\n");
  // The only write to out. Every return of false comes before it, so the caller can pass the same
  // text to AppendUnmatched without undoing anything.
  out.append(line, static_cast<std::size_t>(at - line));
  return true;
}

std::string ClassText(int value) { return value == 0 ? std::string("-") : Thousands(value); }

std::string Title(const Progress& progress) {
  std::string words = FilterWords(progress.filter);
  return "USA Counties Award" + (words.empty() ? "" : " " + words) + ": " +
         Thousands(progress.worked) + " of " + Thousands(progress.total) + " counties worked\n";
}

// The worked count includes the claimed counties, so they are taken off first: 120 worked with 3
// claimed reads as 117 worked and 3 more claimed. Any place whose kind is not the federal district
// counts as an independent city.
std::string ClaimedThrough(const Progress& progress, const CountyList& list) {
  bool district = false, city = false;
  for (const ClaimLine& claim : progress.claims) {
    const bool isDistrict = list.NonTargets()[claim.place].kind == "federal-district";
    district = district || isDistrict;
    city = city || !isDistrict;
  }
  const char* through = city && district ? "independent cities and DC" : district ? "DC" : "independent cities";
  return Thousands(progress.worked - progress.claimed) + " worked, " + Thousands(progress.claimed) +
         " more claimed through " + through;
}

std::string Text(const Progress& progress, const CountyList& list, const ProgressOptions& options) {
  std::string out = Title(progress);
  // A line for each text, claim and mode, a few words for each needed county: room made once.
  std::size_t needed = 0;
  if (options.needed) {
    for (const StateProgress& state : progress.states) needed += state.needed.size();
  }
  // Only an estimate: if the report grows past it the string reallocates, at some cost in time but
  // with the same result.
  out.reserve(4096 + 80 * (progress.unmatched.size() + progress.noTarget.size() + progress.claims.size() +
                           progress.unknownModes.size()) + 24 * needed);
  if (progress.claimed > 0) out += ClaimedThrough(progress, list) + "\n";
  // A tier of 0 means there is no higher one. It has to be tested before the subtraction, which
  // would otherwise give a negative number to go.
  const int tier = NextTier(progress.worked, progress.total);
  if (tier == 0) {
    out += "Every county worked.\n";
  } else {
    out += "Next tier: " + Thousands(tier) + ", " + Thousands(tier - progress.worked) +
           " to go\n";
  }
  // Shown only when no pass was asked for and some county has reached a second one; for a report
  // on a given pass the title already tells it.
  if (!options.passGiven && progress.highestPass >= 2) {
    out += "Pass " + std::to_string(progress.highestPass) + ": " +
           Thousands(progress.atHighestPass) + " of " + Thousands(progress.total) + "\n";
  }

  // Five states to a line: "TX  254/254" in 15 columns.
  out += "\n";
  int column = 0;
  // The last total on a line may be padded with spaces, which are taken off here. The loop needs
  // something other than a space before it in out, and the state just written provides that.
  const auto endLine = [&] {
    while (out.back() == ' ') out.pop_back();
    out += '\n';
    column = 0;
  };
  for (const StateProgress& state : progress.states) {
    if (!Selected(options, state.state)) continue;
    // The gap goes before every entry but the first. An entry is 2 + 1 + 4 + 1 + 3 = 11 columns,
    // so five with four gaps take 71.
    if (column > 0) out += "    ";
    out += state.state;
    out += ' ';
    AppendNumberPadded(out, state.worked, 4);
    out += '/';
    const std::size_t from = out.size();
    AppendNumberPadded(out, state.total, 0);
    // The total is padded on its right, so that it stays next to the slash while the next state
    // still starts in its column.
    if (out.size() - from < 3) out.append(3 - (out.size() - from), ' ');
    if (++column == 5) endLine();
  }
  // Ends a last line of fewer than five states. After a full line the column is back at 0, and no
  // empty line is added.
  if (column > 0) endLine();
  for (const std::string& state : ChosenWithoutTargets(list, options)) {
    out += state + "  no target counties: claim an adjoining county\n";
  }

  if (!progress.endorsements.empty()) {
    out += "\nEndorsements (every county counted on one band, or in one mode group):\n";
    out += "  band/mode    worked    class     next    to go\n";
    for (const EndorsementRow& row : progress.endorsements) {
      // No next class leaves a dash in both of the last columns. Otherwise the last is the
      // distance to it: 340 worked with a next class of 500 leaves 160.
      const int next = NextClass(row.worked, row.total);
      out += "  " + PadRight(row.name, 9) + PadLeft(Thousands(row.worked), 9) +
             PadLeft(ClassText(ClassReached(row.worked, row.total)), 9) +
             PadLeft(ClassText(next), 9) + PadLeft(next == 0 ? "-" : Thousands(next - row.worked), 9) +
             "\n";
    }
  }

  if (options.needed) {
    for (const StateProgress& state : progress.states) {
      // A state with nothing needed gets no heading here. CSV likewise has no row for it, while
      // JSON writes an empty array.
      if (!Selected(options, state.state) || state.needed.empty()) continue;
      std::vector<std::string> names;
      for (const std::size_t index : state.needed) names.push_back(list.Counties()[index].name);
      out += "\n";
      AppendWrapped(out, state.state + " needs " + std::to_string(state.needed.size()) + ":",
                    names, 4);
    }
  }

  // Sums only the texts it is given, so each heading agrees with the lines below it when states
  // are chosen, not with the whole log.
  const auto total = [](const std::vector<const TextCount*>& texts) {
    int records = 0;
    for (const TextCount* t : texts) records += t->records;
    return records;
  };
  const std::vector<const TextCount*> unmatched = Chosen(progress.unmatched, options);
  const std::vector<const TextCount*> noTarget = Chosen(progress.noTarget, options);
  std::vector<const ClaimLine*> claims;
  for (const ClaimLine& claim : progress.claims) {
    // A claim is filtered by the state of the county credited, not of the place worked: one made
    // through DC for a Maryland county appears under MD.
    if (Selected(options, list.Counties()[claim.county].state)) claims.push_back(&claim);
  }
  if (!claims.empty()) {
    out += "\nClaimed for an adjoining county (" +
           Plural(static_cast<int>(claims.size()), "record", "records") + "):\n";
    for (const ClaimLine* claimed : claims) {
      const ClaimLine& claim = *claimed;
      const County& county = list.Counties()[claim.county];
      out += "  record " + PadLeft(std::to_string(claim.record), 5) + "  " +
             PadRight(Shown(claim.text, options.form.charset), 25) + "  " + county.name + " " + county.state + "\n";
    }
  }
  if (!unmatched.empty()) {
    out += "\nUnmatched, not credited (" + Plural(static_cast<int>(unmatched.size()),
                                                  "text", "texts") +
           ", " + Plural(total(unmatched), "record", "records") + "):\n";
    // Kept outside the loop so that the texts which take the long way share one pair of buffers.
    std::string forms;
    std::vector<std::size_t> ends;
    for (const TextCount* text : unmatched) {
      // The quick way is tried first; its refusal leaves out unchanged, so just one of the two
      // writes the line.
      if (!AppendPlainUnmatched(out, *text, list)) AppendUnmatched(out, *text, list, options.form.charset, forms, ends);
    }
  }
  if (!noTarget.empty()) {
    out += "\nNo target, claim an adjoining county (" +
           Plural(static_cast<int>(noTarget.size()), "text", "texts") + ", " +
           Plural(total(noTarget), "record", "records") + "):\n";
    for (const TextCount* entry : noTarget) {
      const TextCount& text = *entry;
      const NonTarget& place = list.NonTargets()[text.place];
      out += "  " + PadRight(Shown(text.text, options.form.charset), 25) + " " +
             PadLeft(std::to_string(text.records), 5) + "  " + place.name + " " + place.state +
             ", " + KindText(place.kind) + "\n";
    }
  }
  // Modes are tallied for the whole log and belong to no state, so the choice of states does not
  // narrow this section in any of the three forms.
  if (!progress.unknownModes.empty()) {
    int records = 0;
    for (const ModeTally& mode : progress.unknownModes) records += mode.records;
    out += "\nUnknown modes, counted for the basic award only (" +
           Plural(static_cast<int>(progress.unknownModes.size()), "mode", "modes") + ", " +
           Plural(records, "record", "records") + "):\n";
    for (const ModeTally& mode : progress.unknownModes) {
      out += "  " + PadRight(mode.mode.empty() ? "(blank)" : Shown(mode.mode, options.form.charset), 25) + " " +
             PadLeft(std::to_string(mode.records), 5) + "\n";
    }
  }
  return out;
}

std::string CsvNumber(int value) { return value == 0 ? std::string() : std::to_string(value); }

// The rows of the CSV form, after its first seven columns: class, next_class, to_go, pass.
std::string ClassColumns(int worked, int total) {
  // The leading comma closes the suggestion cell, so a caller stops just before it. The pass is
  // left to the caller as well. Without a next class its cell is empty but to_go is 0.
  const int next = NextClass(worked, total);
  return "," + CsvNumber(ClassReached(worked, total)) + "," + CsvNumber(next) + "," +
         (next == 0 ? std::string("0") : std::to_string(next - worked));
}

std::string Csv(const Progress& progress, const CountyList& list, const ProgressOptions& options) {
  // Each row has these eleven cells, so ten commas outside quoted fields. A new column means
  // changing every row below, also those that only write empty cells.
  std::string out =
      "part,state,county,worked,total,records,suggestion,class,next_class,to_go,pass\r\n";
  out += "award,,," + std::to_string(progress.worked) + "," + std::to_string(progress.total) +
         ",," + ClassColumns(progress.worked, progress.total) + "," +
         std::to_string(progress.filter.pass) + "\r\n";
  if (progress.claimed > 0) {
    out += "claimed,,," + std::to_string(progress.claimed) + "," + std::to_string(progress.total) +
           ",,,,,,\r\n";
  }
  if (!options.passGiven && progress.highestPass >= 2) {
    out += "pass,,," + std::to_string(progress.atHighestPass) + "," +
           std::to_string(progress.total) + ",,,,,," + std::to_string(progress.highestPass) +
           "\r\n";
  }
  for (const StateProgress& state : progress.states) {
    if (!Selected(options, state.state)) continue;
    out += "state," + state.state + ",," + std::to_string(state.worked) + "," +
           std::to_string(state.total) + ",,,,,,\r\n";
  }
  for (const std::string& state : ChosenWithoutTargets(list, options)) {
    out += "state," + state + ",,0,0,,,,,,\r\n";
  }
  for (const EndorsementRow& row : progress.endorsements) {
    out += std::string(row.band ? "band" : "mode") + ",," + CsvField(row.name, options.form) + "," +
           std::to_string(row.worked) + "," + std::to_string(row.total) + ",," +
           ClassColumns(row.worked, row.total) + "," + std::to_string(progress.filter.pass) +
           "\r\n";
  }
  if (options.needed) {
    for (const StateProgress& state : progress.states) {
      if (!Selected(options, state.state)) continue;
      for (const std::size_t index : state.needed) {
        out += "needed," + state.state + "," + CsvField(list.Counties()[index].name, options.form) +
               ",,,,,,,,\r\n";
      }
    }
  }
  // These rows use two columns in their own way: records holds the number of the record, not a
  // count, and suggestion holds the text as logged.
  for (const ClaimLine& claim : progress.claims) {
    const County& county = list.Counties()[claim.county];
    if (!Selected(options, county.state)) continue;
    out += "claim," + county.state + "," + CsvField(county.name, options.form) + ",,," +
           std::to_string(claim.record) + "," + CsvField(claim.text, options.form) + ",,,,\r\n";
  }
  for (const TextCount* entry : Chosen(progress.unmatched, options)) {
    const TextCount& text = *entry;
    // The reason and then every suggestion, parted by spaces in one cell. There is no line width
    // here, so no name is dropped.
    std::string hint(text.reason);
    for (const std::size_t index : text.suggestions) {
      if (!hint.empty()) hint += ' ';
      hint += StoredForm(list.Counties()[index]);
    }
    out += "unmatched,," + CsvField(text.text, options.form) + ",,," + std::to_string(text.records) + "," +
           CsvField(hint, options.form) + ",,,,\r\n";
  }
  for (const TextCount* entry : Chosen(progress.noTarget, options)) {
    const TextCount& text = *entry;
    const NonTarget& place = list.NonTargets()[text.place];
    // The county column holds the text as logged and the suggestion column the name of the place
    // it was read as.
    out += "no-target," + place.state + "," + CsvField(text.text, options.form) + ",,," +
           std::to_string(text.records) + "," + CsvField(place.name, options.form) + ",,,,\r\n";
  }
  for (const ModeTally& mode : progress.unknownModes) {
    out += "unknown-mode,," + CsvField(mode.mode, options.form) + ",,," + std::to_string(mode.records) +
           ",,,,,\r\n";
  }
  return out;
}

std::string JsonNumberOrNull(int value) { return value == 0 ? "null" : std::to_string(value); }

// Without a next class, class keeps its value, next_class is null and to_go is 0, so to_go is a
// number in each case.
std::string JsonClasses(int worked, int total) {
  const int next = NextClass(worked, total);
  return ",\"class\":" + JsonNumberOrNull(ClassReached(worked, total)) +
         ",\"next_class\":" + JsonNumberOrNull(next) +
         ",\"to_go\":" + std::to_string(next == 0 ? 0 : next - worked);
}

std::string Json(const Progress& progress, const CountyList& list, const ProgressOptions& options) {
  const int tier = NextTier(progress.worked, progress.total);
  const AwardFilter& filter = progress.filter;
  std::string out = "{\"worked\":" + std::to_string(progress.worked) +
                    ",\"total\":" + std::to_string(progress.total) +
                    ",\"next_tier\":" + (tier == 0 ? "null" : std::to_string(tier)) +
                    ",\"to_go\":" + std::to_string(tier == 0 ? 0 : tier - progress.worked);
  // Written even at 0 when the filter leaves claims out, so the output still carries the count.
  if (progress.claimed > 0 || !filter.claims) {
    out += ",\"claimed\":" + std::to_string(progress.claimed);
  }
  if (filter.band) out += ",\"band\":\"" + BandName(*filter.band) + "\"";
  if (filter.group) out += ",\"mode\":\"" + std::string(ModeGroupName(*filter.group)) + "\"";
  if (filter.pass > 1 || options.passGiven) out += ",\"pass\":" + std::to_string(filter.pass);
  if (!options.passGiven && progress.highestPass >= 2) {
    out += ",\"highest_pass\":{\"pass\":" + std::to_string(progress.highestPass) +
           ",\"worked\":" + std::to_string(progress.atHighestPass) + "}";
  }
  out += ",\"states\":[";
  // Shared by both loops below, since the states without targets continue the same array. An index
  // would not do, as states not chosen are skipped.
  bool first = true;
  for (const StateProgress& state : progress.states) {
    if (!Selected(options, state.state)) continue;
    out += (first ? "" : ",");
    first = false;
    out += "{\"state\":\"" + state.state + "\",\"worked\":" + std::to_string(state.worked) +
           ",\"total\":" + std::to_string(state.total);
    if (state.claimed > 0) out += ",\"claimed\":" + std::to_string(state.claimed);
    if (options.needed) {
      out += ",\"needed\":[";
      for (std::size_t i = 0; i < state.needed.size(); ++i) {
        if (i > 0) out += ',';
        out += JsonString(list.Counties()[state.needed[i]].name, options.form.charset);
      }
      out += "]";
    }
    out += "}";
  }
  for (const std::string& state : ChosenWithoutTargets(list, options)) {
    out += (first ? "" : ",");
    first = false;
    out += "{\"state\":\"" + state + "\",\"worked\":0,\"total\":0" +
           (options.needed ? ",\"needed\":[]}" : "}");
  }
  out += "]";
  if (!progress.endorsements.empty()) {
    out += ",\"endorsements\":[";
    for (std::size_t i = 0; i < progress.endorsements.size(); ++i) {
      const EndorsementRow& row = progress.endorsements[i];
      out += (i == 0 ? "{" : ",{") + std::string(row.band ? "\"band\":" : "\"mode\":") +
             JsonString(row.name, options.form.charset) + ",\"worked\":" + std::to_string(row.worked) +
             ",\"total\":" + std::to_string(row.total) + JsonClasses(row.worked, row.total) + "}";
    }
    out += "]";
  }
  // The array is opened before its claims are filtered, so whether any will remain has to be known
  // first; otherwise a claims key with an empty array could appear.
  const bool anyClaim = std::any_of(progress.claims.begin(), progress.claims.end(), [&](const ClaimLine& claim) {
    return Selected(options, list.Counties()[claim.county].state);
  });
  if (anyClaim) {
    out += ",\"claims\":[";
    bool firstClaim = true;
    for (const ClaimLine& claim : progress.claims) {
      const NonTarget& place = list.NonTargets()[claim.place];
      const County& county = list.Counties()[claim.county];
      if (!Selected(options, county.state)) continue;
      out += (firstClaim ? "{" : ",{") + std::string("\"record\":") + std::to_string(claim.record) +
             ",\"text\":" + JsonString(claim.text, options.form.charset) + ",\"place\":" + JsonString(place.name, options.form.charset) +
             ",\"place_state\":\"" + place.state + "\",\"county\":" + JsonString(county.name, options.form.charset) +
             ",\"state\":\"" + county.state + "\"}";
      // Reached only for a claim that was written, so one skipped at the start does not leave a
      // comma before the first object.
      firstClaim = false;
    }
    out += "]";
  }
  // Unmatched and no_target are written even when empty, so a reader can count on both keys;
  // endorsements, claims and unknown_modes are left out when they have nothing to show.
  out += ",\"unmatched\":[";
  const std::vector<const TextCount*> unmatched = Chosen(progress.unmatched, options);
  for (std::size_t i = 0; i < unmatched.size(); ++i) {
    const TextCount& text = *unmatched[i];
    out += (i == 0 ? "{" : ",{") + std::string("\"text\":") + JsonString(text.text, options.form.charset) +
           ",\"records\":" + std::to_string(text.records);
    if (!text.reason.empty()) out += ",\"reason\":" + JsonString(text.reason, options.form.charset);
    out += ",\"suggestions\":[";
    for (std::size_t j = 0; j < text.suggestions.size(); ++j) {
      if (j > 0) out += ',';
      out += JsonString(StoredForm(list.Counties()[text.suggestions[j]]), options.form.charset);
    }
    out += "]}";
  }
  out += "],\"no_target\":[";
  const std::vector<const TextCount*> noTarget = Chosen(progress.noTarget, options);
  for (std::size_t i = 0; i < noTarget.size(); ++i) {
    const TextCount& text = *noTarget[i];
    const NonTarget& place = list.NonTargets()[text.place];
    out += (i == 0 ? "{" : ",{") + std::string("\"text\":") + JsonString(text.text, options.form.charset) +
           ",\"records\":" + std::to_string(text.records) + ",\"state\":\"" + place.state +
           "\",\"place\":" + JsonString(place.name, options.form.charset) + ",\"kind\":\"" + place.kind + "\"}";
  }
  out += "]";
  if (!progress.unknownModes.empty()) {
    out += ",\"unknown_modes\":[";
    for (std::size_t i = 0; i < progress.unknownModes.size(); ++i) {
      out += (i == 0 ? "{" : ",{") + std::string("\"mode\":") +
             JsonString(progress.unknownModes[i].mode, options.form.charset) +
             ",\"records\":" + std::to_string(progress.unknownModes[i].records) + "}";
    }
    out += "]";
  }
  return out + "}\n";
}

}  // namespace

// Narrows the indexes to 32 bits, then lets the span constructor choose where they are kept.
SuggestedCounties::SuggestedCounties(std::initializer_list<std::size_t> counties) {
  std::vector<std::uint32_t> narrowed;
  for (const std::size_t county : counties) narrowed.push_back(static_cast<std::uint32_t>(county));
  *this = SuggestedCounties(std::span<const std::uint32_t>(narrowed));
}

// A list that fits is held in the object itself, a longer one wholly on the heap, never split
// between them. The size tells which holds it: up to the size of held_ it is there and more_ stays
// null.
SuggestedCounties::SuggestedCounties(std::span<const std::uint32_t> counties)
    : size_(static_cast<std::uint32_t>(counties.size())) {
  std::uint32_t* to = held_.data();
  if (counties.size() > held_.size()) {
    more_ = std::make_unique<std::uint32_t[]>(counties.size());
    to = more_.get();
  }
  std::copy(counties.begin(), counties.end(), to);
}

SuggestedCounties& SuggestedCounties::operator=(const SuggestedCounties& other) {
  // The copy is complete before anything here is replaced, so a failed allocation leaves the old
  // list as it was.
  if (this != &other) *this = SuggestedCounties(other);
  return *this;
}

int NextTier(int worked, int total) { return NextClass(worked, total); }

// The parts are joined by commas in the order band, group, pass, and the first present goes
// without one. A first pass is not mentioned, so a filter with nothing set gives an empty string,
// which Title tests for.
std::string FilterWords(const AwardFilter& filter) {
  std::string words;
  if (filter.band) words = "on " + BandName(*filter.band);
  if (filter.group) {
    words += (words.empty() ? "in " : ", in ") + std::string(ModeGroupName(*filter.group));
  }
  if (filter.pass > 1) words += (words.empty() ? "pass " : ", pass ") + std::to_string(filter.pass);
  return words;
}

namespace {

// Uses up the tally: its names, needed lists and unknown modes are moved out. Its plain numbers
// stay valid, and ComputeProgress still reads the total afterwards.
Progress FromTally(const AwardLog& log, AwardTally& tally) {
  Progress progress;
  progress.filter = tally.filter;
  progress.worked = tally.worked;
  progress.claimed = tally.claimed;
  progress.total = tally.total;
  progress.highestPass = tally.highestPass;
  progress.atHighestPass = tally.atHighestPass;
  progress.states.reserve(tally.states.size());
  for (StateTally& state : tally.states) {
    progress.states.push_back({std::move(state.state), state.worked, state.claimed, state.total,
                               std::move(state.needed)});
  }
  // Each text as first met, read from the log in its order; then put in order by state, then
  // by text, a text naming no state first. A text's stored form is its own, so no two are
  // equal: the order is the same however they are sorted.
  std::vector<TextCount>& texts = progress.unmatched;
  texts.reserve(tally.unmatched.size());
  for (const TextTally& counted : tally.unmatched) {
    // The 0 fills the place, which has no meaning for an unmatched text and is not read by any
    // writer's unmatched section.
    texts.push_back({log.StoredText(counted.reading), counted.records,
                     SuggestedCounties(log.NearestOf(counted.reading)), 0, log.ReasonOf(counted.reading),
                     log.StateOf(counted.reading)});
  }
  // Each text's key: its state's two letters, its first four bytes, then its place in texts
  // (there are fewer texts than records: 16 bits).
  if (texts.size() > 0xFFFF) throw std::length_error("more texts than the award log counts");
  std::vector<std::uint64_t> order;
  order.reserve(texts.size());
  for (std::size_t at = 0; at < texts.size(); ++at) {
    const std::string_view stored = texts[at].text;
    const std::string_view state = texts[at].state;
    // For state TX and text TRAVIS-TX the six bytes are 54 58 54 52 41 56; at place 3 the entry
    // becomes 5458545241560003. A missing byte counts as 0, which puts texts without a state first
    // and a shorter text before a longer one with the same start.
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 6; ++i) {
      const std::size_t from = i < 2 ? i : i - 2;
      const std::string_view bytes = i < 2 ? state : stored;
      key = key << 8 | (from < bytes.size() ? static_cast<unsigned char>(bytes[from]) : 0u);
    }
    order.push_back(key << 16 | at);
  }
  // By the keys' bytes above the place, the lowest first, each pass keeping the order of the
  // last; then texts of one key by all their bytes.
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  // All six histograms come from one read of the keys. They stay right for every pass, because a
  // pass only reorders the keys. Bytes 0 and 1 are the place and take no part.
  for (const std::uint64_t key : order) {
    for (std::size_t b = 2; b < 8; ++b) ++counts[b][key >> (8 * b) & 0xFF];
  }
  std::vector<std::uint64_t> sorted(order.size());
  for (std::size_t b = 2; b < 8 && !order.empty(); ++b) {
    // A byte all keys share moves none.
    if (counts[b][order.front() >> (8 * b) & 0xFF] == order.size()) continue;
    // Turns the counts into the first slot of each byte value: counts of 2, 0, 3 become 0, 2, 2,
    // and the running sum ends at 5.
    std::uint32_t at = 0;
    for (std::uint32_t& count : counts[b]) at += std::exchange(count, at);
    // Each key takes the next slot of its byte value in the order read, so keys with equal bytes
    // keep the order of the pass before. The result depends on this, since the most significant
    // byte is sorted last.
    for (const std::uint64_t key : order) sorted[counts[b][key >> (8 * b) & 0xFF]++] = key;
    order.swap(sorted);
  }
  const auto textOf = [&](std::uint64_t key) { return std::string_view(texts[key & 0xFFFF].text); };
  // Finds each run of texts with the same state and first four bytes. MONTAGUE-TX and
  // MONTGOMERY-TX fall in one run, and comparing them whole puts MONTAGUE-TX first.
  for (std::size_t from = 0; from < order.size();) {
    std::size_t to = from + 1;
    while (to < order.size() && order[to] >> 16 == order[from] >> 16) ++to;
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to),
              [&](std::uint64_t a, std::uint64_t b) { return textOf(a) < textOf(b); });
    from = to;
  }
  // Each text moved to its place along the cycles of the order, nothing copied aside but one.
  for (std::size_t start = 0; start < order.size(); ++start) {
    // The low 16 bits name the text that belongs here. Places filled by an earlier cycle were set
    // to themselves, so this also skips them.
    if ((order[start] & 0xFFFF) == start) continue;
    // With places 2, 0, 1 the first text is held; place 0 takes text 2, place 2 takes text 1, and
    // place 1, whose source is the start, takes the held one. Without holding it, the first move
    // would overwrite it.
    TextCount held = std::move(texts[start]);
    for (std::size_t to = start;;) {
      const std::size_t from = order[to] & 0xFFFF;
      // Marks the place as done and drops the key's bytes, which nothing needs once the sorting is
      // over.
      order[to] = to;
      if (from == start) {
        texts[to] = std::move(held);
        break;
      }
      texts[to] = std::move(texts[from]);
      to = from;
    }
  }
  for (const TextTally& text : tally.noTarget) {
    TextReading reading = log.ReadingOf(text.reading);
    progress.noTarget.push_back({std::string(log.StoredText(text.reading)), text.records, {},
                                 reading.place, {}, std::move(reading.state)});
  }
  for (const Claim& claim : tally.claims) {
    // Place and county stay indexes, and the writers look up the names when they print.
    progress.claims.push_back({claim.record, std::string(log.TextOfRecord(claim.record)), claim.place, claim.county});
  }
  progress.unknownModes = std::move(tally.unknownModes);
  return progress;
}

}  // namespace

namespace {

// Of each band and group only the counties worked are shown.
std::vector<AwardFilter> EndorsementFilters(const AwardLog& log, const AwardFilter& filter) {
  std::vector<AwardFilter> filters;
  // A copy of the caller's filter, so its pass and its setting for claims apply to every row.
  AwardFilter each = filter;
  for (const std::int16_t band : log.Bands()) {
    each.band = band;
    filters.push_back(each);
  }
  // Without this the mode rows would count only the last band. It also leaves them with no band,
  // which is how EndorsementRows tells the two kinds apart.
  each.band.reset();
  for (const ModeGroup group : kEndorsedGroups) {
    each.group = group;
    filters.push_back(each);
  }
  return filters;
}

// Filters and counts go together by position, so worked must hold one number for each filter in
// the same order.
std::vector<EndorsementRow> EndorsementRows(const std::vector<AwardFilter>& filters,
                                            const std::vector<int>& worked, int total) {
  std::vector<EndorsementRow> rows;
  rows.reserve(filters.size());
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const bool band = filters[i].band.has_value();
    rows.push_back({band ? BandName(*filters[i].band) : std::string(ModeGroupName(*filters[i].group)), band,
                    worked[i], total});
  }
  return rows;
}

}  // namespace

// Makes no tally of its own, so the caller supplies the total the rows are measured against.
std::vector<EndorsementRow> Endorsements(const AwardLog& log, const AwardFilter& filter, int total) {
  const std::vector<AwardFilter> filters = EndorsementFilters(log, filter);
  return EndorsementRows(filters, log.WorkedEach(filters), total);
}

Progress ComputeProgress(const AwardLog& log, const AwardFilter& filter, bool endorsements) {
  const std::vector<AwardFilter> others = endorsements ? EndorsementFilters(log, filter) : std::vector<AwardFilter>();
  std::vector<int> worked;
  // The main tally and the count for each other filter come from one call, which fills worked in
  // the order of the filters. With endorsements off that list is empty and the report has no such
  // section.
  AwardTally tally = log.TallyBeside(filter, others, worked);
  Progress progress = FromTally(log, tally);
  if (endorsements) progress.endorsements = EndorsementRows(others, worked, tally.total);
  return progress;
}

std::string FormatProgress(const Progress& progress, const CountyList& list,
                           const ProgressOptions& options) {
  switch (options.format) {
    case ProgressFormat::Csv: return Csv(progress, list, options);
    case ProgressFormat::Json: return Json(progress, list, options);
    case ProgressFormat::Text: break;
  }
  // Text is outside the switch, so a value that matches none of the cases also gets the text form
  // and the function returns on every path.
  return Text(progress, list, options);
}

}  // namespace countylog
