// The map's shapes as the program reads them: the atlas decoded once when the program is built,
// its arcs kept quantised, each county shape already tied to the award's list. One read, then
// every number checked before it is used.
//
// The file, all numbers little-endian: "CLSHAPES", the version (u32), the number of sections
// (u32), then per section its tag (4 letters), offset and length (u32 each, from the file's
// start). A reader takes the sections it knows and passes over the others, so a later one
// (the counties' neighbours, say) needs no new version.
//   XFRM  scale x, y, translate x, y (f64): a plane position is q * scale + translate
//   ARCS  per arc its first point (u32), then one past the last; then the points (i32 x, y)
//   RING  per ring its first arc reference (u32), then one past the last; then the references
//         (i32: i is arc i, ~i arc i walked backwards)
//   POLY  per polygon its first ring (u32), then one past the last
//   SHPE  per shape: polygons (first u32, end u32), its name and the list's name it was matched
//         by, the county's own or an alias (offset u32, length u32 each, in TEXT), its id (5
//         bytes of digits, a state's 2 then 3 blanks), and what it is (u8): 0 a county of the
//         list, 1 a place that is no target, 2 neither; then for the first two its place in the
//         list's counties or places (u32) and the alias it was matched by (i32, -1: none)
//   CNTY  the county shapes, STAT the state shapes: first shape (u32), one past the last
//   TEXT  UTF-8 names
//   CSVG  the whole country drawn ahead in the frame of its own picture (title and legend in it),
//   CPAG  the same in the frame of its page (see DrawnCountry)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/county_list.h"
#include "commands/map/atlas.h"

namespace countylog {

inline constexpr std::string_view kShapesMagic = "CLSHAPES";
inline constexpr unsigned kShapesVersion = 1;
// The file's header and its table of sections are within its first bytes: this many at most.
inline constexpr std::size_t kShapesHeadBytes = 16 + 12 * 64;

using ShapesTag = std::array<char, 4>;
// The section of the country drawn ahead in the frame of its picture, or of its page.
inline ShapesTag DrawnTag(bool captions) {
  return captions ? ShapesTag{'C', 'S', 'V', 'G'} : ShapesTag{'C', 'P', 'A', 'G'};
}

class ShapesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The shapes file of an atlas tied to its list; ShapesError when the atlas's positions are not
// the quantised ones of its transform (so that reading gives back the very same plane points).
// The country drawn ahead goes with it, in each frame given.
std::string EncodeShapes(const Atlas& atlas, const CountyList& list);
std::string EncodeShapes(const Atlas& atlas, const CountyList& list, const std::vector<DrawnCountry>& drawn);

// The atlas of a shapes file, its shapes tied to the list by the names stored; ShapesError
// saying what is wrong with a file that is not one.
Atlas DecodeShapes(std::string_view bytes, const CountyList& list);

// Where each section lies: offset and length from the file's start.
struct ShapesSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
using ShapesTable = std::map<ShapesTag, ShapesSpan>;
// The table of a file of `size` bytes, from its first bytes (kShapesHeadBytes of them, or all
// of a shorter file), so that a reader can read only the sections it needs.
ShapesTable ReadShapesTable(std::string_view head, std::uint64_t size);

// What an atlas is read with: every shape's arcs; those of one state's counties and of its
// outline (the other shapes' names and ties without their arcs); or no arcs at all, for the
// whole country drawn ahead (in DrawnTag's section, read by DrawnCountry).
struct ShapesPart {
  // OneState: every shape, only one state's with arcs; StateAlone: that state's shapes alone
  // (and every state's outline without arcs but its own), for a file already checked whole.
  enum class Arcs { All, OneState, StateAlone, None };
  Arcs arcs = Arcs::All;
  std::string_view state;  // for OneState and StateAlone: its USPS code
};
// The sections a part is read from, of those the table holds.
std::vector<ShapesTag> SectionsOfPart(const ShapesTable& table, const ShapesPart& part);
// The atlas of the sections read (by tag: their bytes).
Atlas DecodeShapes(const std::map<ShapesTag, std::string>& sections, const CountyList& list,
                   const ShapesPart& part);

}  // namespace countylog
