/*
 * Ties the shapes of a topology to the award's county list by code and name, and loads an atlas
 * from the first shapes file that exists among several places. A load goes through
 * ShapesFileReader: the table at the file's head first, then whole sections for the part wanted,
 * which DecodeShapes turns into an Atlas and CheckCovered holds against the list. Of a country
 * drawn ahead only the head is read at once; DrawnInFile keeps the file open for the rest.
 * StateAtlases keeps the sections in memory instead and decodes a state per call. A ShapesError
 * leaves the loaders as a CommandFailure that names the file.
 */
#include "commands/map/atlas.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include "commands/command_log.h"
#include "commands/data_file.h"
#include "commands/map/shapes_file.h"
#include "commands/record_text.h"

namespace countylog {
namespace {

// The 50 states and DC. The codes have gaps (03, 07, 14, 43, 52), so a code is not a position in
// this table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 51> kStateFips{{
    {"01", "AL"}, {"02", "AK"}, {"04", "AZ"}, {"05", "AR"}, {"06", "CA"}, {"08", "CO"},
    {"09", "CT"}, {"10", "DE"}, {"11", "DC"}, {"12", "FL"}, {"13", "GA"}, {"15", "HI"},
    {"16", "ID"}, {"17", "IL"}, {"18", "IN"}, {"19", "IA"}, {"20", "KS"}, {"21", "KY"},
    {"22", "LA"}, {"23", "ME"}, {"24", "MD"}, {"25", "MA"}, {"26", "MI"}, {"27", "MN"},
    {"28", "MS"}, {"29", "MO"}, {"30", "MT"}, {"31", "NE"}, {"32", "NV"}, {"33", "NH"},
    {"34", "NJ"}, {"35", "NM"}, {"36", "NY"}, {"37", "NC"}, {"38", "ND"}, {"39", "OH"},
    {"40", "OK"}, {"41", "OR"}, {"42", "PA"}, {"44", "RI"}, {"45", "SC"}, {"46", "SD"},
    {"47", "TN"}, {"48", "TX"}, {"49", "UT"}, {"50", "VT"}, {"51", "VA"}, {"53", "WA"},
    {"54", "WV"}, {"55", "WI"}, {"56", "WY"},
}};

// True for empty text too, so TieAtlas checks the length before it asks.
bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Cities that are no part of any county: the atlas names them without "City", the list with it.
bool IsIndependentCity(std::string_view fips) {
  // Comparing as text is comparing as numbers here, since both sides have three digits: 51510 is a
  // city, 51059 a county.
  if (fips.substr(0, 2) == "51") return fips.substr(2) >= "500";
  return fips == "24510" || fips == "29510" || fips == "32510";
}

// The atlas writes names in UTF-8 (Doña Ana), the list in ASCII: Latin letters lose their marks.
std::string Unaccented(std::string_view name) {
  // One letter for each of U+00C0 to U+00FF, in code point order; the position is the meaning, so
  // the table must keep its 64 entries.
  static constexpr std::string_view kLatin1Letters =
      "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto lead = static_cast<unsigned char>(name[i]);
    auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0u;
    // Those code points are the byte C3 and a continuation byte, whose low six bits are the index:
    // ñ is C3 B1, B1 & 3F is 49, and entry 49 is n. Other bytes are copied as they are, a C3 at
    // the very end included.
    if ((lead == 0xC3) && (next & 0xC0) == 0x80) {
      plain += kLatin1Letters[next & 0x3Fu];
      ++i;
    } else {
      plain += name[i];
    }
  }
  return plain;
}

// The NAME-ST form that MatchCounty is given: 51510 with the name Alexandria becomes "Alexandria
// City-VA". A name that already ends in " City" gets no second one.
std::string ListText(const std::string& fips, const std::string& name, std::string_view state) {
  std::string text = fips == "11001" ? std::string("District of Columbia") : Unaccented(name);
  if (IsIndependentCity(fips) && !text.ends_with(" City")) text += " City";
  text += '-';
  text += state;
  return text;
}

}  // namespace

std::string_view StateForFips(std::string_view fips) {
  // Every county shape asks: by the code's number, not by a search.
  static constexpr auto kByNumber = [] {
    // Room for every two-digit code, so the lookup below needs no range check beyond its digit
    // test. Numbers without a state keep an empty view, which is also the answer for malformed
    // codes.
    std::array<std::string_view, 100> states{};
    for (const auto& [code, state] : kStateFips) states[(code[0] - '0') * 10 + (code[1] - '0')] = state;
    return states;
  }();
  if (fips.size() != 2 || fips[0] < '0' || fips[0] > '9' || fips[1] < '0' || fips[1] > '9') return {};
  return kByNumber[static_cast<std::size_t>((fips[0] - '0') * 10 + (fips[1] - '0'))];
}

bool IsAtlasState(std::string_view code) {
  for (const auto& entry : kStateFips) {
    if (entry.second == code) return true;
  }
  return false;
}

// The pointer is into states, so it holds only as long as that vector is left unchanged; nullptr
// when the atlas lacks the state.
const AtlasState* Atlas::State(std::string_view code) const {
  for (const AtlasState& state : states) {
    if (state.code == code) return &state;
  }
  return nullptr;
}

Atlas TieAtlas(Topology topology, const CountyList& list) {
  Atlas atlas;
  // Moved in before the lookups, because the iterators below must point into the atlas's own
  // topology.
  atlas.topology = std::move(topology);
  auto counties = atlas.topology.objects.find("counties");
  auto states = atlas.topology.objects.find("states");
  if (counties == atlas.topology.objects.end() || states == atlas.topology.objects.end()) {
    throw TopologyError("TopoJSON: the atlas has no counties or no states");
  }
  for (std::size_t i = 0; i < states->second.size(); ++i) {
    const TopoGeometry& state = states->second[i];
    std::string_view code = StateForFips(state.id);
    if (code.empty()) throw TopologyError("TopoJSON: state id '" + state.id + "' is no state");
    // The shape is kept as its position among the topology's states, not as a pointer, so it stays
    // right when the Atlas is moved.
    atlas.states.push_back({i, std::string(code), state.name});
  }
  for (std::size_t i = 0; i < counties->second.size(); ++i) {
    const TopoGeometry& shape = counties->second[i];
    if (shape.id.size() != 5 || !IsDigits(shape.id) ||
        StateForFips(std::string_view(shape.id).substr(0, 2)).empty()) {
      throw TopologyError("TopoJSON: county id '" + shape.id + "' is no county code");
    }
    AtlasCounty county;
    county.geometry = i;
    county.fips = shape.id;
    county.state = StateForFips(std::string_view(shape.id).substr(0, 2));
    county.name = shape.name;
    // A shape that matches no county of the list is no error here: it is kept with the kind
    // MatchCounty gave, and UncoveredCounties counts only those of kind County.
    CountyMatch match = MatchCounty(ListText(shape.id, shape.name, county.state), list);
    county.kind = match.kind;
    county.index = match.index;
    county.alias = match.alias;
    atlas.counties.push_back(std::move(county));
  }
  return atlas;
}

std::string UncoveredCounties(const Atlas& atlas, const CountyList& list) {
  std::vector<bool> shaped(list.Counties().size());
  for (const AtlasCounty& county : atlas.counties) {
    // The index is a position in the list only for this kind. Two shapes of one county set the
    // same flag, which does no harm.
    if (county.kind == MatchKind::County) shaped[county.index] = true;
  }
  std::size_t missing = 0;
  std::size_t first = 0;
  // Backwards, so that the last one stored in first is the lowest position missing: with 4 and 9
  // unshaped, first is 9, then 4.
  for (std::size_t i = shaped.size(); i-- > 0;) {
    if (!shaped[i]) {
      ++missing;
      first = i;
    }
  }
  if (missing == 0) return {};
  const County& county = list.Counties()[first];
  std::string named = county.name + ", " + county.state;
  if (missing == 1) return "no shape for " + named;
  return "no shape for " + Thousands(static_cast<long>(missing)) + " counties of the award, " +
         named + " the first";
}

// Each place is set by the build, and one that is not defined still passes an argument, so the
// others keep their positions.
std::vector<std::string> AtlasPaths() {
  return DataFilePaths(
#ifdef COUNTYLOG_RELATIVE_ATLAS
      COUNTYLOG_RELATIVE_ATLAS,
#else
      "",
#endif
#ifdef COUNTYLOG_INSTALLED_ATLAS
      COUNTYLOG_INSTALLED_ATLAS,
#else
      "",
#endif
#ifdef COUNTYLOG_BUILT_ATLAS
      COUNTYLOG_BUILT_ATLAS
#else
      ""
#endif
  );
}

namespace {

void CheckCovered(const Atlas& atlas, const CountyList& list, const std::string& path) {
  const std::string uncovered = UncoveredCounties(atlas, list);
  if (!uncovered.empty()) throw CommandFailure(DamagedMessage(kAtlasFile, path, uncovered));
}

// The error number comes as an argument, read by the caller before the message is built, as
// building it may change errno.
[[noreturn]] void FailWith(const std::string& path, int err) {
  throw CommandFailure(Shown(path) + ": " + std::strerror(err));
}

// The shapes file found as ReadDataFile finds a data file (the first place that exists; one
// that cannot be read named with the system's reason), read a range at a time.
class ShapesFileReader {
 public:
  ShapesFileReader(SystemCalls& system, const std::vector<std::string>& paths) : system_(system) {
    for (const std::string& path : paths) {
      // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the check for a regular
      // file then refuses it.
      fd_ = system.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
      if (fd_ < 0) {
        // Only a place where nothing exists is passed over. Any other failure ends the search, so
        // a file that cannot be read is reported rather than hidden by a later one.
        if (errno == ENOENT || errno == ENOTDIR) continue;
        FailWith(path, errno);
      }
      path_ = path;
      struct stat status {};
      if (system.Fstat(fd_, &status) < 0) FailWith(path, errno);
      // A directory can be opened for reading, so it has to be told apart here.
      if (S_ISDIR(status.st_mode)) FailWith(path, EISDIR);
      if (!S_ISREG(status.st_mode)) throw CommandFailure(DamagedMessage(kAtlasFile, path, "not a regular file"));
      if (static_cast<std::uintmax_t>(status.st_size) > kAtlasFile.largest) {
        throw CommandFailure(DamagedMessage(
            kAtlasFile, path, Thousands(static_cast<long>(status.st_size)) + " bytes, more than " +
                                  Thousands(static_cast<long>(kAtlasFile.largest)) + " that it can hold"));
      }
      size_ = static_cast<std::uint64_t>(status.st_size);
      return;
    }
    // Reached only when no place had a file; the message lists them all.
    std::string tried;
    for (const std::string& path : paths) tried += (tried.empty() ? "" : ", ") + Shown(path);
    throw CommandFailure(std::string(kAtlasFile.name) + " " + std::string(kAtlasFile.is) +
                         " missing (looked for " + tried + ")");
  }
  ~ShapesFileReader() {
    if (fd_ >= 0) (void)system_.Close(fd_);
  }
  // The descriptor has one owner; a copy would close it a second time.
  ShapesFileReader(const ShapesFileReader&) = delete;
  ShapesFileReader& operator=(const ShapesFileReader&) = delete;

  const std::string& Path() const { return path_; }
  std::uint64_t Size() const { return size_; }

  // The bytes from offset on, fewer where the file has shrunk since it was opened.
  std::string Read(std::uint64_t offset, std::uint64_t length) {
    std::string bytes(static_cast<std::size_t>(length), '\0');
    // Cut to what was read, so a caller learns of a short read only by comparing the size with the
    // length it asked for.
    bytes.resize(ReadInto(offset, bytes));
    return bytes;
  }
  // Pread may give less than asked, so this goes on until the buffer is full or the file ends:
  // after 60 of 100 bytes it asks for 40 at offset + 60. Each read names its own position, so
  // reads may come in any order.
  std::size_t ReadInto(std::uint64_t offset, std::span<char> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = system_.Pread(fd_, buffer.data() + done, buffer.size() - done,
                                      static_cast<off_t>(offset + done));
      if (n < 0) FailWith(path_, errno);
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

 private:
  SystemCalls& system_;
  int fd_ = -1;
  std::string path_;
  std::uint64_t size_ = 0;
};

// The paths' data of the country drawn ahead, left in the shapes file from `at` on.
class DrawnInFile final : public DrawnCountry::Source {
 public:
  // Sharing the reader keeps the descriptor open after the loader has returned, for as long as the
  // atlas holds this source.
  DrawnInFile(std::shared_ptr<ShapesFileReader> file, std::uint64_t at) : file_(std::move(file)), at_(at) {}
  void Read(std::uint64_t offset, std::span<char> buffer) override {
    if (file_->ReadInto(at_ + offset, buffer) != buffer.size()) {
      throw CommandFailure(DamagedMessage(kAtlasFile, file_->Path(), "the country drawn ahead runs past the end"));
    }
  }
  [[noreturn]] void Changed() override {
    throw CommandFailure(DamagedMessage(kAtlasFile, file_->Path(), "the country drawn ahead changed as it was read"));
  }

 private:
  std::shared_ptr<ShapesFileReader> file_;
  std::uint64_t at_;
};

// The atlas of the first of the paths that exists, of its sections those the part is read
// from; `state` empty and `drawn` given: the country drawn ahead in that frame, when the file
// holds it, without arcs.
// The sections a part is decoded from, each read whole.
std::map<ShapesTag, std::string> ReadSections(ShapesFileReader& file, const ShapesTable& table, const ShapesPart& part) {
  std::map<ShapesTag, std::string> sections;
  for (const ShapesTag& tag : SectionsOfPart(table, part)) {
    const ShapesSpan span = table.at(tag);
    std::string& bytes = sections[tag] = file.Read(span.offset, span.length);
    // The table gave this length, so fewer bytes mean a file cut short; the callers add its path
    // to the error.
    if (bytes.size() != span.length) {
      throw ShapesError("section " + std::string(tag.data(), tag.size()) + " runs past the end");
    }
  }
  return sections;
}

Atlas LoadAtlasPart(const CountyList& list, SystemCalls& system, const std::vector<std::string>& paths,
                    std::string_view state, std::optional<bool> drawn) {
  // Kept open while the country drawn ahead is read from it as it is written.
  const auto file = std::make_shared<ShapesFileReader>(system, paths);
  try {
    const ShapesTable table = ReadShapesTable(file->Read(0, kShapesHeadBytes), file->Size());
    ShapesPart part;
    // Without `drawn` this value has no effect: the branch for the country drawn ahead is then not
    // taken. A given value picks the frame with captions or without. A state, when named, goes
    // before either.
    const bool captions = drawn.value_or(true);
    const ShapesTag drawnTag = DrawnTag(captions);
    if (!state.empty()) {
      part.arcs = ShapesPart::Arcs::OneState;
      part.state = state;
    } else if (drawn && table.contains(drawnTag)) {
      part.arcs = ShapesPart::Arcs::None;
    }  // else every shape with its arcs
    std::map<ShapesTag, std::string> sections = ReadSections(*file, table, part);
    Atlas atlas = DecodeShapes(sections, list, part);
    // Frees the section bytes before more is read; the atlas must not refer to them from here on.
    sections.clear();
    CheckCovered(atlas, list, file->Path());
    if (part.arcs == ShapesPart::Arcs::None) {
      const ShapesSpan span = table.at(drawnTag);
      // The head's size depends on the number of counties, so the atlas has to be decoded first.
      // For a section of 1000 bytes at 4000 with a head of 200, the paths' data is the 800 bytes
      // from 4200 on.
      const std::size_t head = DrawnCountry::HeadSize(atlas.counties.size());
      // Must come before the subtraction below, which is unsigned and would wrap to a huge length.
      if (span.length < head) throw ShapesError("the country drawn ahead is too short");
      std::string bytes = file->Read(span.offset, head);
      if (bytes.size() != head) throw ShapesError("section " + std::string(drawnTag.data(), 4) + " runs past the end");
      atlas.drawnAhead = DrawnCountry::Read(std::move(bytes), span.length - head, atlas.counties.size(), captions,
                                            std::make_shared<DrawnInFile>(file, span.offset + head));
    }
    return atlas;
  } catch (const ShapesError& error) {
    throw CommandFailure(DamagedMessage(kAtlasFile, file->Path(), error.what()));
  }
}

}  // namespace

StateAtlases::StateAtlases(const CountyList& list, SystemCalls& system) : list_(list) {
  ShapesFileReader file(system, AtlasPaths());
  path_ = file.Path();
  try {
    const ShapesTable table = ReadShapesTable(file.Read(0, kShapesHeadBytes), file.Size());
    // Read for the default part, with every shape's arcs, and kept: Of decodes each state from
    // these bytes, and the file is closed when the constructor ends.
    sections_ = ReadSections(file, table, ShapesPart{});
    // Checked whole, as a single atlas is: what is wrong is told before any state is drawn.
    CheckCovered(DecodeShapes(sections_, list, ShapesPart{}), list, path_);
  } catch (const ShapesError& error) {
    throw CommandFailure(DamagedMessage(kAtlasFile, path_, error.what()));
  }
}

// Decodes anew on each call and reads no file, so a later change to the file does not show.
Atlas StateAtlases::Of(std::string_view state) const {
  try {
    return DecodeShapes(sections_, list_, ShapesPart{ShapesPart::Arcs::StateAlone, state});
  } catch (const ShapesError& error) {
    throw CommandFailure(DamagedMessage(kAtlasFile, path_, error.what()));
  }
}

Atlas LoadMapAtlas(const CountyList& list, SystemCalls& system, const std::vector<std::string>& paths,
                   std::string_view state, bool captions) {
  // A given captions value, even false, allows the country drawn ahead. The atlas may then still
  // read through system, which has to outlive it.
  return LoadAtlasPart(list, system, paths, state, captions);
}

// Every shape with its arcs, the country drawn ahead left unread.
Atlas LoadDefaultAtlas(const CountyList& list, SystemCalls& system) {
  return LoadAtlasPart(list, system, AtlasPaths(), "", std::nullopt);
}

// The local system ends with this call. That works because this load never attaches a country
// drawn ahead, so nothing in the atlas reads the file later.
Atlas LoadDefaultAtlas(const CountyList& list) {
  PosixSystemCalls system;
  return LoadDefaultAtlas(list, system);
}

Atlas LoadAtlasFile(const CountyList& list, SystemCalls& system, const std::string& path) {
  // A list of one path, so there is no other place to fall back on, and a missing file is reported
  // with this path alone.
  return LoadAtlasPart(list, system, {path}, "", std::nullopt);
}

}  // namespace countylog
