/*
 * Writes the HTML page round the map: head, style sheet and titles before the picture, legend and
 * tables after it. MapPageAround makes the two halves, so that a picture can be written out
 * between them piece by piece, while MapPage joins them with a finished drawing into one string.
 * The tables come from the tally, with county and place names looked up in the list by index. An
 * empty state means the whole country and brings the table of states; otherwise the page lists
 * what that one state still needs.
 */
#include "commands/map/map_page.h"

#include <cstdio>

#include "commands/record_text.h"

namespace countylog {
namespace {

// Only the text is escaped. The tag and the class go in as they are, so they must be fixed words
// of this code and not data from the log.
std::string Cell(std::string_view tag, std::string_view text, std::string_view css = {}) {
  std::string cell = "<";
  cell += tag;
  if (!css.empty()) {
    cell += " class=\"";
    cell += css;
    cell += '"';
  }
  cell += '>';
  cell += XmlEscaped(text);
  cell += "</";
  cell += tag;
  cell += '>';
  return cell;
}

// Rounded to a whole number: 1 of 3 gives 33%. A total of zero gives an empty cell in place of a
// division by zero.
std::string Percent(int worked, int total) {
  if (total == 0) return "";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.0f%%", 100.0 * worked / total);
  return buffer;
}

// Shown only for the one state drawn, when there is one.
bool OfState(const TextCount& text, std::string_view state) {
  // With no state chosen every text passes.
  return state.empty() || text.state == state;
}

// The swatches get their fill from the classes w, n and x in the style sheet of MapPageAround, so
// the two have to change together.
void AppendLegend(std::string& page, const MapDrawing& drawing) {
  page += "<ul class=\"legend\">";
  page += "<li><span class=\"key w\"></span>" + XmlEscaped("worked (" + Thousands(drawing.worked) + ")") + "</li>";
  page += "<li><span class=\"key n\"></span>" + XmlEscaped("needed (" + Thousands(drawing.needed) + ")") + "</li>";
  page += "<li><span class=\"key x\"></span>no target: claim an adjoining county</li>";
  page += "</ul>\n";
}

// Every state's row, for the whole country's page.
void AppendStates(std::string& page, const Atlas& atlas, const CountyTally& tally) {
  page += "<section>\n<h2>Progress by state</h2>\n<table>\n<thead><tr>";
  page += Cell("th", "State") + Cell("th", "Worked", "r") + Cell("th", "Counties", "r") +
          Cell("th", "To go", "r") + Cell("th", "", "r");
  page += "</tr></thead>\n<tbody>\n";
  for (const StateProgress& progress : tally.progress.states) {
    const std::string& code = progress.state;
    int total = progress.total;
    int worked = progress.worked;
    const AtlasState* outline = atlas.State(code);
    // Compares the counts and not the percentage, which already rounds to 100% at 299 of 300.
    page += worked == total ? "<tr class=\"done\">" : "<tr>";
    // A state the atlas has no outline for is shown by its code alone, others as "MS Mississippi".
    page += Cell("td", code + (outline != nullptr ? " " + outline->name : std::string()));
    page += Cell("td", Thousands(worked), "r") + Cell("td", Thousands(total), "r") +
            Cell("td", Thousands(total - worked), "r") +
            Cell("td", Percent(worked, total), "r");
    page += "</tr>\n";
  }
  // The totals are taken from the progress as counted, not added up from the rows above.
  int total = tally.progress.total;
  int worked = tally.progress.worked;
  page += "</tbody>\n<tfoot><tr>" + Cell("td", "All") + Cell("td", Thousands(worked), "r") +
          Cell("td", Thousands(total), "r") + Cell("td", Thousands(total - worked), "r") +
          Cell("td", Percent(worked, total), "r") + "</tr></tfoot>\n</table>\n</section>\n";
}

// The counties one state still needs, in the list's order.
void AppendNeeded(std::string& page, const CountyList& list, const CountyTally& tally,
                  const std::string& name, const std::string& state) {
  const StateProgress* progress = tally.State(state);
  // A state without progress or without counties gets no section at all, which differs from one
  // with nothing left to work, whose section says so.
  if (progress == nullptr || progress->total == 0) return;
  page += "<section>\n<h2 id=\"needed\">Needed: " + Thousands(static_cast<int>(progress->needed.size())) +
          "</h2>\n";
  // This branch closes the section itself, as it returns before the list is begun.
  if (progress->needed.empty()) {
    page += "<p>Every county of " + XmlEscaped(name) + " worked.</p>\n</section>\n";
    return;
  }
  page += "<ul class=\"needed\">\n";
  for (std::size_t index : progress->needed) {
    page += Cell("li", list.Counties()[index].name) + "\n";
  }
  page += "</ul>\n</section>\n";
}

// The rows are gathered first, because whether there are any decides between the table and the
// sentence that nothing is unmatched. The section is written either way.
void AppendUnmatched(std::string& page, const CountyList& list, const CountyTally& tally,
                     std::string_view state) {
  page += "<section>\n<h2 id=\"unmatched\">Unmatched</h2>\n";
  std::string rows;
  for (const TextCount& text : tally.progress.unmatched) {
    if (!OfState(text, state)) continue;
    std::string nearest;
    for (std::size_t index : text.suggestions) {
      const County& county = list.Counties()[index];
      // Joined as "Lee, AL; Lee, FL", with the separator only from the second name on. A text
      // without suggestions leaves the cell empty.
      nearest += (nearest.empty() ? "" : "; ") + county.name + ", " + county.state;
    }
    rows += "<tr>" + Cell("td", Shown(text.text)) + Cell("td", Thousands(text.records), "r") +
            Cell("td", nearest) + "</tr>\n";
  }
  if (rows.empty()) {
    page += "<p>Every record names a county of the award or a place that is no target.</p>\n";
  } else {
    page += "<p>These records name no county of the award: they count for nothing and change "
            "no shape.</p>\n<table>\n<thead><tr>";
    page += Cell("th", "As stored") + Cell("th", "Records", "r") + Cell("th", "Nearest names");
    page += "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n";
  }
  page += "</section>\n";
}

// Unlike the unmatched texts, these get no section when there are none to show.
void AppendNoTarget(std::string& page, const CountyList& list, const CountyTally& tally,
                    std::string_view state) {
  std::string rows;
  for (const TextCount& text : tally.progress.noTarget) {
    const NonTarget& place = list.NonTargets()[text.place];
    // Filtered by the state of the place the text was matched to, not by the text's own state as
    // OfState does.
    if (!state.empty() && place.state != state) continue;
    rows += "<tr>" + Cell("td", Shown(text.text)) + Cell("td", Thousands(text.records), "r") +
            Cell("td", place.name + ", " + place.state) + "</tr>\n";
  }
  if (rows.empty()) return;
  page += "<section>\n<h2 id=\"no-target\">No target</h2>\n<p>Claim an adjoining county for "
          "these.</p>\n<table>\n<thead><tr>";
  page += Cell("th", "As stored") + Cell("th", "Records", "r") + Cell("th", "Place");
  page += "</tr></thead>\n<tbody>\n" + rows + "</tbody>\n</table>\n</section>\n";
}

}  // namespace

std::string MapPage(std::string_view svgDocument, const MapDrawing& drawing, const Atlas& atlas,
                    const CountyList& list, const CountyTally& tally, std::string_view state) {
  // The drawing goes in as it is, less its XML declaration.
  if (svgDocument.starts_with("<?xml")) {
    // An XML declaration may stand only at the start of a document, so it cannot stay in the
    // middle of the page. It is cut through its line break; without one, npos + 1 wraps to 0 and
    // nothing is removed.
    svgDocument.remove_prefix(svgDocument.find('\n') + 1);
  }
  const PageAround around = MapPageAround(drawing, atlas, list, tally, state);
  std::string page;
  // Reserves the full length, so that the picture is copied into the page without the string
  // growing on the way.
  page.reserve(around.before.size() + svgDocument.size() + around.after.size());
  page += around.before;
  page += svgDocument;
  page += around.after;
  return page;
}

// The first half ends inside the open map div and the second begins by closing it, so the picture
// must go exactly between them and neither half is valid by itself.
PageAround MapPageAround(const MapDrawing& drawing, const Atlas& atlas, const CountyList& list,
                         const CountyTally& tally, std::string_view state) {
  PageAround around;
  std::string& page = around.before;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
  page += "<title>" + XmlEscaped(drawing.title) + "</title>\n";
  // The map spans the page; the tables below it flow into as many columns as the width holds,
  // one on a phone.
  page +=
      "<style>\n"
      "*{box-sizing:border-box}\n"
      "body{font-family:DejaVu Sans,Verdana,sans-serif;margin:0 auto;padding:.75em;"
      "max-width:90em;color:#222;line-height:1.35}\n"
      "h1{font-size:1.75em;margin:.1em 0 .2em}h2{font-size:1.2em;margin:1em 0 .4em}\n"
      "p.sub{margin:0 0 .5em}\n"
      ".map svg{display:block;width:100%;height:auto}\n"
      "ul.legend{list-style:none;padding:0;margin:.4em 0 0;display:flex;flex-wrap:wrap;"
      "gap:.3em 1.5em}\n"
      ".key{display:inline-block;width:1.4em;height:.9em;border:1px solid #333;"
      "margin-right:.4em;vertical-align:-.1em}\n"
      ".key.w{background:#1b7a3d}.key.n{background:#f3e6c4}"
      ".key.x{background:repeating-linear-gradient(45deg,#8a8a8a 0 1.5px,#d4d4d4 1.5px 4px)}\n"
      ".columns{display:grid;grid-template-columns:repeat(auto-fit,minmax(min(100%,24em),1fr));"
      "gap:0 2em;align-items:start}\n"
      "table{border-collapse:collapse;width:100%}\n"
      "th,td{padding:.15em .5em;border-bottom:1px solid #ddd;text-align:left}\n"
      "td{overflow-wrap:anywhere}td.r,th.r{text-align:right;white-space:nowrap}\n"
      "tr.done td{color:#1b7a3d;font-weight:bold}\n"
      "tfoot td{font-weight:bold;border-top:2px solid #333}\n"
      "ul.needed{columns:11em;column-gap:1.5em;padding-left:1.2em;margin:0}\n"
      "@media (max-width:600px){body{padding:.5em;font-size:15px}h1{font-size:1.4em}}\n"
      "</style>\n</head>\n<body>\n";
  // Title and subtitle are page text here, since RunMap turns off the picture's own captions for a
  // page.
  page += "<header>\n<h1>" + XmlEscaped(drawing.title) + "</h1>\n<p class=\"sub\">" +
          XmlEscaped(drawing.subtitle) + "</p>\n</header>\n";
  page += "<div class=\"map\">\n";
  std::string& rest = around.after;
  rest += "</div>\n";
  AppendLegend(rest, drawing);
  rest += "<main class=\"columns\">\n";
  // The two sections exclude each other, while the unmatched and no-target sections below follow
  // in both cases, narrowed to the state if one is given.
  if (state.empty()) {
    AppendStates(rest, atlas, tally);
  } else {
    const AtlasState* outline = atlas.State(state);
    // Without an outline the heading falls back to the state's code.
    AppendNeeded(rest, list, tally, outline != nullptr ? outline->name : std::string(state),
                 std::string(state));
  }
  AppendUnmatched(rest, list, tally, state);
  AppendNoTarget(rest, list, tally, state);
  rest += "</main>\n</body>\n</html>\n";
  return around;
}

}  // namespace countylog
