/*
 * Turns the text of the corrections file into a lookup from stored county text to county, and
 * rewrites that text when an entry is set or dropped. Parse keeps the entries that
 * CorrectionRefusal accepts, and CountyOf answers from them. CorrectRecords overwrites the county
 * field of records in memory; CorrectedRecords and CorrectedBlocks both go through it, for a whole
 * log or a block at a time. The two editing functions only map text to text: they neither touch
 * the disk nor check a county against the list.
 */
#include "commands/corrections.h"

#include "commands/award/county_match.h"
#include "commands/record_text.h"
#include "text.h"

namespace countylog {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The file's lines, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> Lines(std::string_view file) {
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Text after the last '\n' still counts as a line, but a final '\n' adds no empty one: "a\nb"
    // and "a\nb\n" both give two lines.
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

// '#' counts only as the very first character; after a blank, the line is read as an entry.
bool IsEntryLine(std::string_view line) {
  return !TrimBlanks(line).empty() && !line.starts_with('#');
}

// The stored text of an entry line, as bytes; false when the line is no entry.
bool TextOf(std::string_view line, std::string& text) {
  const std::size_t tab = line.find('\t');
  if (!IsEntryLine(line) || tab == std::string_view::npos) return false;
  const std::optional<std::string> bytes = FromShown(TrimBlanks(line.substr(0, tab)));
  if (!bytes) return false;
  text = *bytes;
  return true;
}

}  // namespace

std::string CorrectionRefusal(std::string_view county, const CountyList& list) {
  if (county.size() > 25) return "is longer than the log's 25 characters";
  const CountyMatch match = MatchCounty(county, list);
  if (match.kind != MatchKind::Unmatched) return "";
  std::string why = "matches no county of the award's list";
  for (std::size_t i = 0; i < match.suggestions.size(); ++i) {
    why += (i == 0 ? " (nearest: " : ", ") + StoredForm(list.Counties()[match.suggestions[i]]);
  }
  return match.suggestions.empty() ? why : why + ")";
}

Corrections Corrections::Parse(std::string_view file, const CountyList& list,
                               std::vector<std::string>& problems) {
  Corrections corrections;
  const std::vector<std::string_view> lines = Lines(file);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (!IsEntryLine(line)) continue;
    // i counts blank and comment lines too, so the number told is the one an editor shows.
    const std::string where = std::string(kCorrectionsFile) + " line " + std::to_string(i + 1) + ": ";
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      problems.push_back(where + "no tab between the stored text and its county; line left out");
      continue;
    }
    const std::optional<std::string> text = FromShown(TrimBlanks(line.substr(0, tab)));
    const std::optional<std::string> county = FromShown(TrimBlanks(line.substr(tab + 1)));
    if (!text || !county || text->empty() || county->empty()) {
      problems.push_back(where + (text && county ? "an empty text or county" : "text that is no UTF-8 of the log's characters") + "; line left out");
      continue;
    }
    if (const std::string why = CorrectionRefusal(*county, list); !why.empty()) {
      problems.push_back(where + Shown(*county) + " " + why + "; line left out");
      continue;
    }
    // emplace leaves an existing key alone and gives its place. With texts A, B, A, the third
    // finds index 0 and overwrites that county, so entries_ stays at two, in order of first
    // appearance.
    const auto [at, added] = corrections.byText_.emplace(*text, corrections.entries_.size());
    if (added) {
      corrections.entries_.push_back({*text, *county});
    } else {
      corrections.entries_[at->second].county = *county;
    }
  }
  return corrections;
}

const std::string* Corrections::CountyOf(std::string_view storedText) const {
  // Both sides are blank-trimmed bytes, as Parse stored them. The pointer returned points into
  // entries_, so it lasts no longer than this object.
  const auto it = byText_.find(std::string(TrimBlanks(storedText)));
  return it == byText_.end() ? nullptr : &entries_[it->second].county;
}

std::string CorrectionLine(const Correction& correction) {
  return Shown(correction.text) + "\t" + Shown(correction.county);
}

std::string WithCorrection(std::string_view file, const Correction& correction) {
  std::string out;
  bool replaced = false;
  for (const std::string_view line : Lines(file)) {
    std::string text;
    // Texts are compared decoded, so correction.text must be trimmed bytes, not the shown form.
    // The first match is replaced where it stands and later ones are dropped.
    if (TextOf(line, text) && text == correction.text) {
      if (replaced) continue;
      out += CorrectionLine(correction) + "\n";
      replaced = true;
    } else {
      out += std::string(line) + "\n";
    }
  }
  if (!replaced) out += CorrectionLine(correction) + "\n";
  return out;
}

std::string WithoutCorrection(std::string_view file, std::string_view text, bool& removed) {
  std::string out;
  removed = false;
  for (const std::string_view line : Lines(file)) {
    std::string lineText;
    if (TextOf(line, lineText) && lineText == text) {
      removed = true;
    } else {
      out += std::string(line) + "\n";
    }
  }
  return out;
}

// Each record is looked up once: with A to B and B to C, an A becomes B. A second pass over the
// same records would make it C.
void CorrectRecords(std::span<CountyRecord> records, const Corrections& corrections) {
  if (corrections.Empty()) return;
  for (CountyRecord& record : records) {
    if (const std::string* county = corrections.CountyOf(Trimmed(record.county))) {
      StoreFixed(record.county, *county);
    }
  }
}

LogRecords CorrectedRecords(LogRecords records, const Corrections& corrections) {
  CorrectRecords(std::span(records.data(), records.size()), corrections);
  return records;
}

std::function<std::span<const CountyRecord>()> CorrectedBlocks(LogRecordReader& reader,
                                                               std::span<CountyRecord> block,
                                                               const Corrections& corrections) {
  // The reader, the corrections and the block's storage must outlive the returned function. Each
  // call reuses the block, so finish with one span before asking for the next.
  return [&reader, block, &corrections] {
    const std::size_t read = reader.Next(block).size();
    CorrectRecords(block.first(read), corrections);
    return std::span<const CountyRecord>(block.first(read));
  };
}

}  // namespace countylog
