/*
 * Tells for each county text, from the arguments or standard input, whether the log still needs
 * that county. RunCheck counts the log once and hands it to CheckTallies, which tallies it under
 * the given filter and lists the endorsements a new record could advance. Answer then reads one
 * text and reports it as unmatched, as a no-target place with the counties it could claim, or as
 * one or two counties. An endorsement's own tally is made when a text first requires it and is
 * kept for later texts.
 */
#include "commands/check.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/award/progress.h"
#include "commands/command_log.h"
#include "commands/record_text.h"
#include "log/system_calls.h"

namespace countylog {

namespace {

// One alone takes the singular; 0 gives "0 records".
std::string Records(int n) { return Thousands(n) + (n == 1 ? " record" : " records"); }

std::string JsonList(const std::vector<std::string>& items, Charset charset) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += JsonString(items[i], charset);
  }
  return out + "]";
}

}  // namespace

// Tallies under the full filter at once but leaves the endorsements' tallies empty, since many
// checks never need them; NeededFor fills them in.
CheckTallies::CheckTallies(const AwardLog& log, const AwardFilter& filter, Charset charset)
    : log_(log), filter_(filter), charset_(charset), tally_(log.Tally(filter)) {
  // The endorsements a record heard now could advance: the band and group given, else each
  // band of the log and each group.
  std::vector<std::int16_t> bands;
  if (filter.band) {
    bands.push_back(*filter.band);
  } else {
    bands = log.Bands();
  }
  for (const std::int16_t band : bands) {
    // A fresh filter with the band alone: the given group and pass don't carry over. Given 20m and
    // CW, the endorsements are 20m in any mode and CW on any band, not CW on 20m.
    AwardFilter alone;
    alone.band = band;
    endorsements_.push_back({BandName(band), alone, std::nullopt});
  }
  std::vector<ModeGroup> groups;
  if (filter.group) {
    groups.push_back(*filter.group);
  } else {
    groups = {ModeGroup::Ssb, ModeGroup::Cw, ModeGroup::Digital};
  }
  for (const ModeGroup group : groups) {
    AwardFilter alone;
    alone.group = group;
    endorsements_.push_back({std::string(ModeGroupName(group)), alone, std::nullopt});
  }
}

// Goes from the cheapest test to the dearest. The caller passes the county's number of records on
// this band or in this group, and one is enough to settle it; a tally of the whole log is made
// only if a claim could matter.
bool CheckTallies::NeededFor(const Endorsement& endorsement, std::size_t county, int records) const {
  if (records > 0) return false;
  // Without a record of its own, only a claim can credit it, and only next to a no-target place.
  if (log_.Adjacent().NonTargetsNextTo(county).empty()) return true;
  // Made once per endorsement and kept, so later counties and texts reuse it.
  if (!endorsement.tally) endorsement.tally = log_.Tally(endorsement.filter);
  return endorsement.tally->Count(county) == 0;
}

// Sets matched before any return. In JSON the opening text leaves the object open, and each branch
// below closes it itself.
std::string CheckTallies::Answer(std::string_view text, Format format, bool& matched) const {
  const CountyList& list = log_.List();
  const TextReading reading = log_.Read(text, Suggestions::Offered);
  const bool json = format == Format::Json;
  // A no-target place counts as matched, so it doesn't make the command's exit status 1.
  matched = reading.kind != TextReading::Kind::Unmatched;
  const std::string words = FilterWords(filter_);
  std::string out = json ? "{\"text\":" + JsonString(text, charset_) + ",\"matched\":" +
                               (matched ? "true" : "false")
                         : Shown(text, charset_) + ": ";

  if (reading.kind == TextReading::Kind::Unmatched) {
    std::vector<std::string> nearest;
    for (const std::size_t county : reading.suggestions) nearest.push_back(StoredForm(list.Counties()[county]));
    if (json) {
      out += ",\"kind\":\"unmatched\"";
      if (!reading.reason.empty()) out += ",\"reason\":" + JsonString(reading.reason, charset_);
      return out + ",\"suggestions\":" + JsonList(nearest, charset_) + "}\n";
    }
    out += "unmatched";
    if (!reading.reason.empty()) out += ": " + reading.reason;
    if (!nearest.empty()) {
      out += "; nearest: ";
      for (std::size_t i = 0; i < nearest.size(); ++i) {
        if (i > 0) out += ", ";
        out += Shown(nearest[i], charset_);
      }
    }
    return out + "\n";
  }

  if (reading.kind == TextReading::Kind::NonTarget) {
    const NonTarget& place = list.NonTargets()[reading.place];
    // What a record from there could claim: an adjoining county no record and no claim credits.
    std::vector<std::string> open;
    // Tells two empty results apart: no adjoining county at all, or adjoining counties that are
    // all credited already. JSON shows both as needed false with an empty list.
    bool any = false;
    for (const std::size_t county : log_.Adjacent().CountiesNextTo({true, reading.place})) {
      any = true;
      if (tally_.Count(county) == 0) {
        open.push_back(list.Counties()[county].name + " " + list.Counties()[county].state);
      }
    }
    if (json) {
      return out + ",\"kind\":\"no-target\",\"place\":" + JsonString(place.name, charset_) + ",\"state\":\"" +
             place.state + "\",\"records\":" + std::to_string(tally_.placeRecords[reading.place]) +
             ",\"needed\":" + (open.empty() ? "false" : "true") + ",\"claims_possible\":" +
             JsonList(open, charset_) + "}\n";
    }
    out += place.name + " " + place.state + ", no target, " +
           Records(tally_.placeRecords[reading.place]) + (words.empty() ? "" : " " + words) + ": ";
    // Must come before the test of open, which is empty in this case too.
    if (!any) return out + "no adjoining county to claim\n";
    if (open.empty()) return out + "its adjoining counties are all worked\n";
    out += "NEEDED, claims one of ";
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (i > 0) out += ", ";
      out += open[i];
    }
    return out + "\n";
  }

  if (json) {
    out += ",\"kind\":\"";
    out += reading.CountyCount() == 2 ? "county-line" : "county";
    out += "\",\"counties\":[";
  }
  // Runs twice for a text on a county line; each county gets its own answer, joined by a comma in
  // JSON and by a semicolon in text.
  for (int c = 0; c < reading.CountyCount(); ++c) {
    const std::size_t county = reading.counties[c];
    const County& target = list.Counties()[county];
    const int count = tally_.Count(county);
    const bool needed = count == 0;
    const int claim = tally_.claimOf[county];
    // Empty when no claim credits the county; the output below takes emptiness as the sign for
    // that.
    const std::string claimedThrough =
        claim >= 0 ? log_.TextOfRecord(tally_.claims[static_cast<std::size_t>(claim)].record) : "";
    // The county's records on each endorsement's band or in its group, in one pass.
    std::vector<int> records(endorsements_.size(), 0);
    log_.EachRecordOf(county, [&](std::int16_t band, std::int8_t group) {
      for (std::size_t e = 0; e < endorsements_.size(); ++e) {
        const AwardFilter& alone = endorsements_[e].filter;
        // Each endorsement's filter has either a band or a group, so the group can be read when
        // there is no band. The comparison adds 0 or 1: a CW record on 20m counts for both the 20m
        // and the CW endorsement.
        records[e] += alone.band ? *alone.band == band : static_cast<std::int8_t>(*alone.group) == group;
      }
    });
    std::vector<std::string> neededFor;
    for (std::size_t e = 0; e < endorsements_.size(); ++e) {
      if (NeededFor(endorsements_[e], county, records[e])) neededFor.push_back(endorsements_[e].name);
    }
    // The pass one more record reaches, and how far that pass has come.
    const int nextPass = count + 1;
    // Counts the counties that already have at least nextPass. If this county stands at 2 and two
    // others at 3 and 5, the next pass is 3 and two counties have reached it.
    int atNextPass = 0;
    for (std::size_t other = 0; other < tally_.records.size(); ++other) {
      atNextPass += tally_.Count(other) >= nextPass;
    }
    if (json) {
      out += c ? ",{" : "{";
      out += "\"county\":" + JsonString(target.name, charset_) + ",\"state\":\"" +
             target.state + "\",\"records\":" + std::to_string(tally_.records[county]) +
             ",\"needed\":" + (needed ? "true" : "false") + ",\"claimed_through\":" +
             (claimedThrough.empty() ? "null" : JsonString(claimedThrough, charset_)) +
             ",\"needed_for\":" + JsonList(neededFor, charset_) + ",\"next_pass\":" + std::to_string(nextPass) +
             ",\"next_pass_worked\":" + std::to_string(atNextPass) + "}";
      continue;
    }
    if (c > 0) out += "; ";
    out += target.name;
    out += ' ';
    out += target.state;
    out += ", " + Records(tally_.records[county]) + (words.empty() ? "" : " " + words) + ": ";
    if (needed) {
      // The text answer stops here for a needed county, while JSON still lists its endorsements
      // and next pass.
      out += "NEEDED";
      continue;
    }
    out += claimedThrough.empty() ? "worked" : "claimed through " + Shown(claimedThrough, charset_);
    if (!neededFor.empty()) {
      out += "; needed for ";
      for (std::size_t i = 0; i < neededFor.size(); ++i) {
        if (i > 0) out += ", ";
        out += neededFor[i];
      }
    }
    out += "; a record advances pass " + std::to_string(nextPass) + " (" + Thousands(atNextPass) +
           " of " + Thousands(tally_.total) + ")";
  }
  return out + (json ? "]}\n" : "\n");
}

// Gives 0 if every text matched, and 1 if one didn't or if reading or writing failed. An unmatched
// text doesn't stop the rest from being answered; a failed write does.
int RunCheck(const CheckArgs& args, const CommandIo& io) {
  return SayingFailures(io, [&] {
    const CountyList list = CountyList::LoadDefault();
    const Adjacency adjacency = Adjacency::LoadDefault(list);
    PosixSystemCalls system;
    const Corrections corrections = ReadCorrections(io, list);
    // The log a block at a time: never held whole.
    LogRecordReader reader(system, io.Notice());
    std::vector<CountyRecord> block(kCountedBlock);
    // Counting skips the search for nearest counties, which would be wasted on the log's records;
    // Answer asks for it for its own text.
    const AwardLog log(reader.Count(), CorrectedBlocks(reader, block, corrections), list, adjacency,
                       Suggestions::Skipped);
    const CheckTallies tallies(log, args.filter, io.charset);
    const auto format = args.json ? CheckTallies::Format::Json : CheckTallies::Format::Text;
    bool allMatched = true;
    // Returns whether the write succeeded, not whether the text matched; that is gathered in
    // allMatched.
    const auto answer = [&](std::string_view text) {
      bool matched = false;
      const std::string line = tallies.Answer(text, format, matched);
      allMatched = allMatched && matched;
      return io.Write(line);
    };
    // With texts among the arguments, standard input isn't read at all.
    if (!args.texts.empty()) {
      for (const std::string& text : args.texts) {
        if (!answer(text)) return 1;
      }
      return allMatched ? 0 : 1;
    }
    // One text a line, each answered as soon as its line is whole.
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      // A signal interrupted the read before any data came, so it is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        io.Say(std::string("standard input: ") + std::strerror(errno));
        return 1;
      }
      if (n == 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view line(pending.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A blank line gets no answer and leaves the exit status alone.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        if (!answer(line)) return 1;
      }
      // Done only after the loop, because each line is a view into pending and erasing would move
      // the bytes under it. What stays is the part after the last newline.
      pending.erase(0, start);
    }
    // The last line may end without a newline; it is answered here by the same rules for blanks
    // and a closing carriage return.
    if (pending.find_first_not_of(" \t\r") != std::string::npos) {
      if (!pending.empty() && pending.back() == '\r') pending.pop_back();
      if (!answer(pending)) return 1;
    }
    return allMatched ? 0 : 1;
  });
}

}  // namespace countylog
