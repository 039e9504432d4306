/*
 * Turns an atlas and the tally of records into the description of a drawing. MapOutline lays down
 * the shapes in the atlas's order, with the borders and district lines; ComposeMap starts from
 * that outline, walks the same counties through the same OnMap test, and fills each shape by its
 * position. The two walks have to skip the same counties, or fills and tooltips land on the wrong
 * shapes. The title, subtitle and legend counts come last, for the country or for one state.
 */
#include "commands/map/map_view.h"

#include <map>
#include <set>

#include "commands/record_text.h"

namespace countylog {
namespace {

std::string Records(int records) {
  return Thousands(records) + (records == 1 ? " record" : " records");
}

// The arcs that part boroughs of two different judicial districts; none for an atlas read
// without its arcs, the country drawn ahead.
std::vector<int> DistrictArcs(const Atlas& atlas) {
  // MapOutline works for an atlas without geometry because a missing "counties" object gives an
  // empty list here, not an error.
  const auto found = atlas.topology.objects.find("counties");
  if (found == atlas.topology.objects.end()) return {};
  const auto& shapes = found->second;
  // A set, so that an arc met twice within one district still counts once.
  std::map<int, std::set<std::size_t>> districtsOfArc;
  for (const AtlasCounty& county : atlas.counties) {
    if (county.state != "AK" || county.kind != MatchKind::County) continue;
    for (const ArcPolygon& polygon : shapes.at(county.geometry).polygons) {
      for (const ArcRing& ring : polygon) {
        // Neighbours walk a shared border in opposite directions, so their references differ;
        // ArcIndex brings both to the one arc.
        for (int reference : ring) districtsOfArc[ArcIndex(reference)].insert(county.index);
      }
    }
  }
  std::vector<int> arcs;
  for (const auto& [arc, districts] : districtsOfArc) {
    // An arc between boroughs of districts 0 and 2 holds {0, 2} and is kept; a coast, or a border
    // inside district 0, holds {0} and is not.
    if (districts.size() > 1) arcs.push_back(arc);
  }
  return arcs;
}

// Takes 0 from NextTier as no tier left. With 480 worked and a next tier of 500 it says "Next tier
// 500: 20 to go."
std::string TierLine(int worked, int total) {
  int tier = NextTier(worked, total);
  if (tier == 0) return "Every county of the award worked.";
  return "Next tier " + Thousands(tier) + ": " + Thousands(tier - worked) + " to go.";
}

// Shared by MapOutline and ComposeMap, whose shapes match by position only while both use this
// test.
bool OnMap(const AtlasCounty& county, std::string_view state) {
  return state.empty() || county.state == state;
}

}  // namespace

MapDrawing MapOutline(const Atlas& atlas, std::string_view state) {
  MapDrawing drawing;
  drawing.shapes.reserve(state.empty() ? atlas.counties.size() : 0);
  // Names are drawn on a single state's map, not on the country's.
  drawing.labels = !state.empty();
  for (const AtlasCounty& county : atlas.counties) {
    if (!OnMap(county, state)) continue;
    MapShape& shape = drawing.shapes.emplace_back();
    shape.geometry = county.geometry;
    shape.id = county.fips;
  }
  for (const AtlasState& outline : atlas.states) {
    if (state.empty() || outline.code == state) drawing.borderStates.push_back(outline.geometry);
  }
  // Only Alaska has district lines, so another state's map is spared the walk over the arcs.
  if (state.empty() || state == "AK") drawing.districtArcs = DistrictArcs(atlas);
  return drawing;
}

MapDrawing ComposeMap(const Atlas& atlas, const CountyList& list, const CountyTally& tally,
                      std::string_view state) {
  MapDrawing drawing = MapOutline(atlas, state);
  std::map<std::size_t, std::vector<std::size_t>> districts;  // Alaska: district, its boroughs' shapes
  // The position in drawing.shapes, not in atlas.counties: on one state's map the skipped counties
  // make the two differ.
  std::size_t drawn = 0;
  for (const AtlasCounty& county : atlas.counties) {
    if (!OnMap(county, state)) continue;
    MapShape& shape = drawing.shapes[drawn];
    std::string where = ", " + county.state;
    switch (county.kind) {
      case MatchKind::County: {
        const County& target = list.Counties()[county.index];
        int records = tally.countyRecords[county.index];
        const std::string& claim = tally.claimedThrough[county.index];
        const bool worked = tally.Worked(county.index);
        shape.fill = worked ? CountyFill::Worked : CountyFill::Needed;
        // An Alaska borough is worked with its judicial district.
        bool borough = target.name != county.name && county.state == "AK";
        // A borough keeps its own name, since several share one district; elsewhere the award's
        // spelling replaces the atlas's.
        shape.label = borough ? county.name : target.name;
        if (!borough) {
          // Put together in place: a map of the whole country makes some thousands of these.
          std::string& tip = shape.tooltip;
          tip.reserve(target.name.size() + where.size() + 40);
          tip += target.name;
          tip += where;
          if (!worked) {
            // Records alone do not make a county worked: one with 3 records that the tally does
            // not count as worked reads "needed, 3 records".
            tip += ": needed";
            if (records > 0) {
              tip += ", ";
              tip += Records(records);
            }
          } else if (claim.empty()) {
            tip += ": worked, ";
            tip += Records(records);
          } else {
            tip += ": worked, claimed through ";
            tip += Shown(claim);
          }
          break;
        }
        shape.tooltip = county.name + where + " (" + target.name + ")";
        if (!worked) {
          shape.tooltip += records > 0 ? ": needed, " + Records(records) + " in the district" : ": needed";
        } else if (int own = county.alias < 0 ? 0 : tally.AliasRecords(county.index, county.alias);
                   own > 0) {
          // The borough's own records are found through its alias. Without an alias, or with none
          // of its own, it falls to the text below, which credits the district.
          shape.tooltip += ": worked, " + Records(own) + " of " + county.name + ", " +
                           Records(records) + " in the district";
        } else {
          shape.tooltip += ": worked through its district, " + Records(records) +
                           " in the district, none of " + county.name;
        }
        // Keeps the shape's position, so that the district's name can later be placed over all its
        // boroughs.
        districts[county.index].push_back(drawn);
        break;
      }
      case MatchKind::NonTarget: {
        const NonTarget& place = list.NonTargets()[county.index];
        int records = tally.nonTargetRecords[county.index];
        shape.fill = CountyFill::NonTarget;
        shape.label = place.name;
        // "Norfolk" where "Norfolk City" does not fit: the hatching says it is a city.
        if (place.name.size() > 5 && place.name.ends_with(" City")) {
          // " City" is five characters; the size test above keeps a name of nothing else from
          // becoming an empty label.
          shape.shortLabel = place.name.substr(0, place.name.size() - 5);
        }
        shape.tooltip = place.name + where + ": no target, claim an adjoining county" +
                        (records > 0 ? "; " + Records(records) : "");
        break;
      }
      case MatchKind::Unmatched:
        // Shares the fill of places that are no target, so the legend counts it among them.
        shape.fill = CountyFill::NonTarget;
        shape.label = county.name;
        shape.tooltip = county.name + where + ": not on the award's list";
        break;
    }
    // Reached from every case of the switch, so it stays in step with the shapes MapOutline made.
    ++drawn;
  }
  // On Alaska's own map each district is named over its boroughs.
  if (drawing.labels) {
    // Holds Alaska's districts only, so another state's map gets no group labels.
    for (auto& [district, shapes] : districts) {
      const std::string& name = list.Counties()[district].name;
      // "First Judicial District", then "First District", then "First".
      std::vector<std::string> texts{name};
      if (const std::size_t at = name.find(" Judicial "); at != std::string::npos) {
        // " Judicial" is nine characters, so the space after it stays: "First" + " District". A
        // name without the word offers its full form alone.
        texts.push_back(name.substr(0, at) + name.substr(at + 9));
        texts.push_back(name.substr(0, at));
      }
      drawing.groupLabels.push_back({std::move(texts), std::move(shapes)});
    }
  }
  int total = tally.progress.total;
  int worked = tally.progress.worked;
  std::string unmatched;
  int unmatchedRecords = 0;
  for (const TextCount& text : tally.progress.unmatched) unmatchedRecords += text.records;
  if (unmatchedRecords > 0) {
    // The leading space parts this from the tier line; with no unmatched records the text stays
    // empty and adds nothing.
    unmatched = ' ';
    unmatched += Records(unmatchedRecords);
    unmatched += unmatchedRecords == 1 ? " names" : " name";
    unmatched += " no county of the award.";
  }
  if (state.empty()) {
    const std::string words = FilterWords(tally.progress.filter);
    drawing.title = "USA Counties Award" + (words.empty() ? "" : " " + words) + ": " +
                    Thousands(worked) + " of " +
                    Thousands(total) + " counties worked";
    drawing.subtitle = TierLine(worked, total) + unmatched;
    drawing.worked = worked;
    drawing.needed = total - worked;
  } else {
    const AtlasState* outline = atlas.State(state);
    // A state the atlas lacks is titled by its code, and one without progress counts as 0 of 0,
    // which gives the "no county of the award" title.
    std::string name = outline != nullptr ? outline->name : std::string(state);
    const StateProgress* progress = tally.State(std::string(state));
    int stateTotal = progress != nullptr ? progress->total : 0;
    int stateWorked = progress != nullptr ? progress->worked : 0;
    // Alaska's counties for the award are its four judicial districts.
    const char* counted = state == "AK" ? " districts worked" : " counties worked";
    drawing.title = stateTotal == 0 ? name + ": no county of the award"
                                    : name + ": " + Thousands(stateWorked) + " of " +
                                          Thousands(stateTotal) + counted;
    drawing.subtitle = "All states: " + Thousands(worked) + " of " + Thousands(total) +
                       " worked. " + TierLine(worked, total);
    // The legend follows the state, while the subtitle above keeps the country's totals.
    drawing.worked = stateWorked;
    drawing.needed = stateTotal - stateWorked;
  }
  // Counted last, once every fill is set.
  for (const MapShape& shape : drawing.shapes) {
    if (shape.fill == CountyFill::NonTarget) ++drawing.nonTargets;
  }
  return drawing;
}

}  // namespace countylog
