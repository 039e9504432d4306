#include "commands/award/progress.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "commands/award/county_match.h"
#include "commands/record_text.h"

namespace countylog {

namespace {

constexpr int kTierStep = 500;
constexpr std::size_t kLineWidth = 79;

std::string Plural(int n, const char* one, const char* many) {
  return Thousands(n) + " " + (n == 1 ? one : many);
}

// Shown text is UTF-8: its width is its characters, not its bytes.
std::size_t Width(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

std::string PadRight(std::string text, std::size_t width) {
  const std::size_t has = Width(text);
  if (has < width) text.append(width - has, ' ');
  return text;
}

std::string PadLeft(const std::string& text, std::size_t width) {
  const std::size_t has = Width(text);
  return has < width ? std::string(width - has, ' ') + text : text;
}

bool Selected(const ProgressOptions& options, const std::string& state) {
  return options.states.empty() ||
         std::find(options.states.begin(), options.states.end(), state) != options.states.end();
}

// The texts of the chosen states; a text naming no state is of none.
std::vector<const TextCount*> Chosen(const std::vector<TextCount>& texts,
                                     const ProgressOptions& options) {
  std::vector<const TextCount*> chosen;
  for (const TextCount& text : texts) {
    if (Selected(options, text.state)) chosen.push_back(&text);
  }
  return chosen;
}

// The chosen states that have no target counties (DC), in the order given.
std::vector<std::string> ChosenWithoutTargets(const CountyList& list,
                                              const ProgressOptions& options) {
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

std::string Suggestion(const TextCount& text, const CountyList& list, std::size_t room) {
  std::string joined;
  for (const std::size_t index : text.suggestions) {
    const std::string name = Shown(StoredForm(list.Counties()[index]));
    const std::string next = joined.empty() ? name : joined + ", " + name;
    if (!joined.empty() && next.size() + 9 > room) break;
    joined = next;
  }
  return joined.empty() ? joined : "nearest: " + joined;
}

std::string Text(const Progress& progress, const CountyList& list, const ProgressOptions& options) {
  std::string out = "USA Counties Award: " + Thousands(progress.worked) + " of " +
                    Thousands(progress.total) + " counties worked\n";
  const int tier = NextTier(progress.worked, progress.total);
  if (tier == 0) {
    out += "Every county worked.\n";
  } else {
    out += "Next tier: " + Thousands(tier) + ", " + Thousands(tier - progress.worked) +
           " to go\n";
  }

  // Five states to a line: "TX  254/254" in 15 columns.
  out += "\n";
  int column = 0;
  std::string line;
  for (const StateProgress& state : progress.states) {
    if (!Selected(options, state.state)) continue;
    const std::string cell = state.state + " " + PadLeft(std::to_string(state.worked), 4) + "/" +
                             PadRight(std::to_string(state.total), 3);
    line += (column == 0 ? "" : "    ") + cell;
    if (++column == 5) {
      while (line.back() == ' ') line.pop_back();
      out += line + "\n";
      line.clear();
      column = 0;
    }
  }
  if (column > 0) {
    while (line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  for (const std::string& state : ChosenWithoutTargets(list, options)) {
    out += state + "  no target counties: claim an adjoining county\n";
  }

  if (options.needed) {
    for (const StateProgress& state : progress.states) {
      if (!Selected(options, state.state) || state.needed.empty()) continue;
      std::vector<std::string> names;
      for (const std::size_t index : state.needed) names.push_back(list.Counties()[index].name);
      out += "\n";
      AppendWrapped(out, state.state + " needs " + std::to_string(state.needed.size()) + ":",
                    names, 4);
    }
  }

  const auto total = [](const std::vector<const TextCount*>& texts) {
    int records = 0;
    for (const TextCount* t : texts) records += t->records;
    return records;
  };
  const std::vector<const TextCount*> unmatched = Chosen(progress.unmatched, options);
  const std::vector<const TextCount*> noTarget = Chosen(progress.noTarget, options);
  if (!unmatched.empty()) {
    out += "\nUnmatched, not credited (" + Plural(static_cast<int>(unmatched.size()),
                                                  "text", "texts") +
           ", " + Plural(total(unmatched), "record", "records") + "):\n";
    for (const TextCount* text : unmatched) {
      const std::string head = "  " + PadRight(Shown(text->text, options.form.charset), 25) + " " +
                               PadLeft(std::to_string(text->records), 5) + "  ";
      const std::size_t width = Width(head);
      const std::size_t room = width < kLineWidth - 20 ? kLineWidth - width : 20;
      const std::string hint = Suggestion(*text, list, room);
      out += head + (hint.empty() ? "no county near it" : hint) + "\n";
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
  return out;
}

std::string Csv(const Progress& progress, const CountyList& list, const ProgressOptions& options) {
  std::string out = "part,state,county,worked,total,records,suggestion\r\n";
  out += "award,,," + std::to_string(progress.worked) + "," + std::to_string(progress.total) +
         ",,\r\n";
  for (const StateProgress& state : progress.states) {
    if (!Selected(options, state.state)) continue;
    out += "state," + state.state + ",," + std::to_string(state.worked) + "," +
           std::to_string(state.total) + ",,\r\n";
  }
  for (const std::string& state : ChosenWithoutTargets(list, options)) {
    out += "state," + state + ",,0,0,,\r\n";
  }
  if (options.needed) {
    for (const StateProgress& state : progress.states) {
      if (!Selected(options, state.state)) continue;
      for (const std::size_t index : state.needed) {
        out += "needed," + state.state + "," + CsvField(list.Counties()[index].name, options.form) + ",,,,\r\n";
      }
    }
  }
  for (const TextCount* entry : Chosen(progress.unmatched, options)) {
    const TextCount& text = *entry;
    std::string hint;
    for (const std::size_t index : text.suggestions) {
      if (!hint.empty()) hint += ' ';
      hint += StoredForm(list.Counties()[index]);
    }
    out += "unmatched,," + CsvField(text.text, options.form) + ",,," + std::to_string(text.records) + "," +
           CsvField(hint, options.form) + "\r\n";
  }
  for (const TextCount* entry : Chosen(progress.noTarget, options)) {
    const TextCount& text = *entry;
    const NonTarget& place = list.NonTargets()[text.place];
    out += "no-target," + place.state + "," + CsvField(text.text, options.form) + ",,," +
           std::to_string(text.records) + "," + CsvField(place.name, options.form) + "\r\n";
  }
  return out;
}

std::string Json(const Progress& progress, const CountyList& list, const ProgressOptions& options) {
  const int tier = NextTier(progress.worked, progress.total);
  std::string out = "{\"worked\":" + std::to_string(progress.worked) +
                    ",\"total\":" + std::to_string(progress.total) +
                    ",\"next_tier\":" + (tier == 0 ? "null" : std::to_string(tier)) +
                    ",\"to_go\":" + std::to_string(tier == 0 ? 0 : tier - progress.worked) +
                    ",\"states\":[";
  bool first = true;
  for (const StateProgress& state : progress.states) {
    if (!Selected(options, state.state)) continue;
    out += (first ? "" : ",");
    first = false;
    out += "{\"state\":\"" + state.state + "\",\"worked\":" + std::to_string(state.worked) +
           ",\"total\":" + std::to_string(state.total);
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
  out += "],\"unmatched\":[";
  const std::vector<const TextCount*> unmatched = Chosen(progress.unmatched, options);
  for (std::size_t i = 0; i < unmatched.size(); ++i) {
    const TextCount& text = *unmatched[i];
    out += (i == 0 ? "{" : ",{") + std::string("\"text\":") + JsonString(text.text, options.form.charset) +
           ",\"records\":" + std::to_string(text.records) + ",\"suggestions\":[";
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
  return out + "]}\n";
}

}  // namespace

int NextTier(int worked, int total) {
  if (worked >= total) return 0;
  const int tier = (worked / kTierStep + 1) * kTierStep;
  return tier > 3000 || tier > total ? total : tier;
}

Progress ComputeProgress(const std::vector<CountyRecord>& records, const CountyList& list) {
  Progress progress;
  progress.total = static_cast<int>(list.Counties().size());
  std::vector<bool> worked(list.Counties().size(), false);
  // Each distinct text is matched once; the records of a text are counted on its entry.
  struct Seen {
    MatchKind kind;
    std::size_t entry;  // into unmatched or noTarget
  };
  std::unordered_map<std::string, Seen> seen;
  for (const CountyRecord& record : records) {
    const std::string text = StoredCounty(record);
    auto it = seen.find(text);
    if (it == seen.end()) {
      CountyMatch match = MatchCounty(text, list);
      Seen entry{match.kind, 0};
      if (match.kind == MatchKind::County) {
        entry.entry = match.index;
      } else if (match.kind == MatchKind::NonTarget) {
        entry.entry = progress.noTarget.size();
        progress.noTarget.push_back({text, 0, {}, match.index, match.state});
      } else {
        entry.entry = progress.unmatched.size();
        progress.unmatched.push_back({text, 0, std::move(match.suggestions), 0, match.state});
      }
      it = seen.emplace(text, entry).first;
    }
    switch (it->second.kind) {
      case MatchKind::County: worked[it->second.entry] = true; break;
      case MatchKind::NonTarget: ++progress.noTarget[it->second.entry].records; break;
      case MatchKind::Unmatched: ++progress.unmatched[it->second.entry].records; break;
    }
  }

  // By state, then by text; a text naming no state comes first.
  std::sort(progress.unmatched.begin(), progress.unmatched.end(),
            [](const TextCount& a, const TextCount& b) {
              return std::tie(a.state, a.text) < std::tie(b.state, b.text);
            });

  for (const std::string& state : list.States()) {
    progress.states.push_back({state, 0, list.StateTotal(state), {}});
  }
  std::unordered_map<std::string, std::size_t> stateAt;
  for (std::size_t i = 0; i < progress.states.size(); ++i) stateAt[progress.states[i].state] = i;
  for (std::size_t i = 0; i < worked.size(); ++i) {
    StateProgress& state = progress.states[stateAt[list.Counties()[i].state]];
    if (worked[i]) {
      ++state.worked;
      ++progress.worked;
    } else {
      state.needed.push_back(i);
    }
  }
  return progress;
}

std::string FormatProgress(const Progress& progress, const CountyList& list,
                           const ProgressOptions& options) {
  switch (options.format) {
    case ProgressFormat::Csv: return Csv(progress, list, options);
    case ProgressFormat::Json: return Json(progress, list, options);
    case ProgressFormat::Text: break;
  }
  return Text(progress, list, options);
}

}  // namespace countylog
