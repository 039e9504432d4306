#include "commands/map/map_page.h"

#include <cstdio>

#include "commands/record_text.h"

namespace countylog {
namespace {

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

std::string Percent(int worked, int total) {
  if (total == 0) return "";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.0f%%", 100.0 * worked / total);
  return buffer;
}

}  // namespace

std::string MapPage(std::string_view svgDocument, const MapDrawing& drawing, const Atlas& atlas,
                    const CountyList& list, const CountyTally& tally, std::string_view state) {
  // The drawing goes in as it is, less its XML declaration.
  if (svgDocument.starts_with("<?xml")) {
    svgDocument.remove_prefix(svgDocument.find('\n') + 1);
  }
  std::string page;
  page.reserve(svgDocument.size() + 16384);
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
  page += "<title>" + XmlEscaped(drawing.title) + "</title>\n";
  page +=
      "<style>\n"
      "body{font-family:DejaVu Sans,Verdana,sans-serif;margin:1em;color:#222}\n"
      "main{display:flex;flex-wrap:wrap;gap:1.5em;align-items:flex-start}\n"
      ".map{flex:3 1 640px}.map svg{width:100%;height:auto}\n"
      ".side{flex:1 1 300px}\n"
      "table{border-collapse:collapse;font-size:.85em}\n"
      "th,td{padding:.15em .5em;border-bottom:1px solid #ddd;text-align:left}\n"
      "td.r,th.r{text-align:right}\n"
      "tr.done td{color:#1b7a3d;font-weight:bold}tr.shown td{background:#f3e6c4}\n"
      "tfoot td{font-weight:bold;border-top:2px solid #333}\n"
      "</style>\n</head>\n<body>\n<main>\n<div class=\"map\">\n";
  page += svgDocument;
  page += "</div>\n<div class=\"side\">\n<h2>Progress by state</h2>\n<table>\n<thead><tr>";
  page += Cell("th", "State") + Cell("th", "Worked", "r") + Cell("th", "Counties", "r") +
          Cell("th", "To go", "r") + Cell("th", "", "r");
  page += "</tr></thead>\n<tbody>\n";
  for (const StateProgress& progress : tally.progress.states) {
    const std::string& code = progress.state;
    int total = progress.total;
    int worked = progress.worked;
    const AtlasState* outline = atlas.State(code);
    std::string css = code == state ? "shown" : worked == total ? "done" : "";
    page += css.empty() ? "<tr>" : "<tr class=\"" + css + "\">";
    page += Cell("td", code + (outline != nullptr ? " " + outline->name : std::string()));
    page += Cell("td", Thousands(worked), "r") + Cell("td", Thousands(total), "r") +
            Cell("td", Thousands(total - worked), "r") +
            Cell("td", Percent(worked, total), "r");
    page += "</tr>\n";
  }
  int total = tally.progress.total;
  int worked = tally.progress.worked;
  page += "</tbody>\n<tfoot><tr>" + Cell("td", "All") + Cell("td", Thousands(worked), "r") +
          Cell("td", Thousands(total), "r") + Cell("td", Thousands(total - worked), "r") +
          Cell("td", Percent(worked, total), "r") + "</tr></tfoot>\n</table>\n";

  page += "<h2 id=\"unmatched\">Unmatched</h2>\n";
  if (tally.progress.unmatched.empty()) {
    page += "<p>Every record names a county of the award or a place that is no target.</p>\n";
  } else {
    page += "<p>These records name no county of the award: they count for nothing and change "
            "no shape.</p>\n<table>\n<thead><tr>";
    page += Cell("th", "As stored") + Cell("th", "Records", "r") + Cell("th", "Nearest names");
    page += "</tr></thead>\n<tbody>\n";
    for (const TextCount& text : tally.progress.unmatched) {
      std::string nearest;
      for (std::size_t index : text.suggestions) {
        const County& county = list.Counties()[index];
        nearest += (nearest.empty() ? "" : "; ") + county.name + ", " + county.state;
      }
      page += "<tr>" + Cell("td", Shown(text.text)) +
              Cell("td", Thousands(text.records), "r") + Cell("td", nearest) + "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
  }
  if (!tally.progress.noTarget.empty()) {
    page += "<h2 id=\"no-target\">No target</h2>\n<p>Claim an adjoining county for these.</p>\n"
            "<table>\n<thead><tr>";
    page += Cell("th", "As stored") + Cell("th", "Records", "r") + Cell("th", "Place");
    page += "</tr></thead>\n<tbody>\n";
    for (const TextCount& text : tally.progress.noTarget) {
      const NonTarget& place = list.NonTargets()[text.place];
      page += "<tr>" + Cell("td", Shown(text.text)) +
              Cell("td", Thousands(text.records), "r") +
              Cell("td", place.name + ", " + place.state) + "</tr>\n";
    }
    page += "</tbody>\n</table>\n";
  }
  page += "</div>\n</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace countylog
