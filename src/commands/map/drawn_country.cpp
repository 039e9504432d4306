/*
 * Builds, checks and reads back the country's ready-drawn paths, kept as a head of numbers
 * followed by one run of path text. The constructor writes that form, and the two Read functions
 * accept it only after ReadHead has checked the numbers and IsPathData the text. The data then
 * sits in bytes_ behind the head or stays with source_, and whether source_ is set decides where
 * PathText, Bytes and the cursor look. Text from a source is checked again as paths are read.
 */
#include "commands/map/drawn_country.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "commands/map/file_words.h"
#include "commands/map/shapes_file.h"

namespace countylog {
namespace {

constexpr std::size_t kHead = 12;  // the height and the number of paths
// How much of the data left in a file is read at a time.
constexpr std::size_t kPiece = 64 << 10;
// As the shapes' positions: no page is drawn beyond this.
constexpr double kFarthest = 1e9;

// Digits, '-', '.', blanks and the commands the map's paths are written with: nothing that
// could end the attribute they go in. Sixteen bytes at a time, the size of a vector register
// everywhere, for the half megabyte of the country's paths.
bool IsPathData(std::string_view text) {
  using Block = unsigned char __attribute__((vector_size(16)));
  const auto allowed = [](Block c) {
    // The bytes are unsigned, so a character below '-' wraps round to a large number: ',' gives
    // 255. One comparison thus tests both ends of the range, and only '/' has to be ruled out by
    // itself.
    const Block fromMinus = c - '-';  // '-' '.' '/' '0' ... '9' as 0 to 12
    return ((fromMinus <= 12) & (c != '/')) | (c == ' ') | (c == 'M') | (c == 'm') | (c == 'l') |
           (c == 'z');
  };
  // Gathers the failures of all blocks, to be looked at once after the last.
  Block bad = {};
  std::size_t at = 0;
  for (; at + sizeof(Block) <= text.size(); at += sizeof(Block)) {
    Block c;
    std::memcpy(&c, text.data() + at, sizeof c);
    bad |= ~allowed(c);
  }
  Block rest = {};
  // The tail is filled up with blanks, which are allowed and so cannot fail: 20 bytes make one
  // full block, then four bytes and twelve blanks.
  for (std::size_t i = 0; i < sizeof(Block); ++i) rest[i] = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : ' ';
  bad |= ~allowed(rest);
  for (std::size_t i = 0; i < sizeof(Block); ++i) {
    if (bad[i] != 0) return false;
  }
  return true;
}

}  // namespace

DrawnCountry::DrawnCountry(bool captions, double mapHeight, const std::vector<std::string>& shapes,
                           std::string_view districts, std::string_view states)
    : captions_(captions), mapHeight_(mapHeight), paths_(shapes.size() + 2) {
  PutF64(bytes_, mapHeight);
  PutU32(bytes_, static_cast<std::uint32_t>(paths_));
  std::string text;
  const auto add = [&](std::string_view path) {
    text += path;
    if (text.size() > std::numeric_limits<std::int32_t>::max()) {
      throw ShapesError("more path data than a shapes file holds");
    }
    // Ends are running totals: paths of 5 and 7 bytes are stored as 5 and 12, and each path begins
    // where the one before it ends.
    PutU32(bytes_, static_cast<std::uint32_t>(text.size()));
  };
  for (const std::string& shape : shapes) add(shape);
  add(districts);
  add(states);
  dataAt_ = bytes_.size();
  bytes_ += text;
}

// Two more ends than shapes, for the districts and the states: 3 shapes take 12 + 4 * 5 = 32
// bytes.
std::size_t DrawnCountry::HeadSize(std::size_t shapes) { return kHead + 4 * (shapes + 2); }

void DrawnCountry::ReadHead(std::uint64_t dataSize, std::size_t shapes) {
  if (bytes_.size() < kHead) throw ShapesError("the country drawn ahead is too short");
  mapHeight_ = F64At(bytes_, 0);
  // Put as a negation so that a NaN, for which both comparisons are false, is refused too.
  if (!(mapHeight_ >= 0 && mapHeight_ <= kFarthest)) throw ShapesError("the country drawn ahead is off the page");
  const std::uint64_t paths = U32At(bytes_, 8);
  if (paths != static_cast<std::uint64_t>(shapes) + 2) {
    throw ShapesError("the country drawn ahead has " + std::to_string(paths) + " paths, not " +
                      std::to_string(shapes + 2));
  }
  // Has to come before the loop, since U32At does not check that its bytes are there.
  if ((bytes_.size() - kHead) / 4 < paths) throw ShapesError("the country drawn ahead is too short");
  paths_ = static_cast<std::size_t>(paths);
  dataAt_ = kHead + 4 * paths_;
  std::uint32_t last = 0;
  for (std::size_t p = 0; p < paths_; ++p) {
    const std::uint32_t end = U32At(bytes_, kHead + 4 * p);
    // Equal ends are allowed and mean an empty path. A falling one would make the length End -
    // Begin wrap round.
    if (end < last) throw ShapesError("the country drawn ahead is out of order at " + std::to_string(p));
    last = end;
  }
  // The last end must meet the data's size exactly, so neither missing nor surplus bytes pass.
  if (dataSize != last) {
    throw ShapesError("the country drawn ahead does not hold its " + std::to_string(last) + " bytes");
  }
}

DrawnCountry DrawnCountry::Read(std::string bytes, std::size_t shapes, bool captions) {
  DrawnCountry drawn;
  drawn.captions_ = captions;
  drawn.bytes_ = std::move(bytes);
  // The smaller of the two keeps the subtraction below from wrapping when the bytes are shorter
  // than a head; ReadHead then throws.
  const std::size_t head = std::min(drawn.bytes_.size(), HeadSize(shapes));
  drawn.ReadHead(drawn.bytes_.size() - head, shapes);
  if (!IsPathData(std::string_view(drawn.bytes_).substr(drawn.dataAt_))) {
    throw ShapesError("the country drawn ahead holds what is no path");
  }
  return drawn;
}

DrawnCountry DrawnCountry::Read(std::string head, std::uint64_t dataSize, std::size_t shapes, bool captions,
                                std::shared_ptr<Source> source) {
  DrawnCountry drawn;
  drawn.captions_ = captions;
  drawn.bytes_ = std::move(head);
  if (drawn.bytes_.size() != HeadSize(shapes)) throw ShapesError("the country drawn ahead is too short");
  drawn.ReadHead(dataSize, shapes);
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(dataSize, kPiece)), '\0');
  // 150000 bytes are read as 65536, 65536 and 18928; no data means no read at all.
  for (std::uint64_t at = 0; at < dataSize; at += piece.size()) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(dataSize - at, kPiece)));
    source->Read(at, piece);
    if (!IsPathData(piece)) throw ShapesError("the country drawn ahead holds what is no path");
  }
  // Set last, once everything is checked; from here on it marks the data as left in the file.
  drawn.source_ = std::move(source);
  return drawn;
}

std::uint64_t DrawnCountry::End(std::size_t path) const { return U32At(bytes_, kHead + 4 * path); }

std::string DrawnCountry::PathText(std::size_t path) const {
  const std::uint64_t begin = Begin(path);
  const std::uint64_t end = End(path);
  if (!source_) return bytes_.substr(dataAt_ + begin, end - begin);
  std::string text(static_cast<std::size_t>(end - begin), '\0');
  source_->Read(begin, text);
  // The file may have changed since Read checked it. Changed() throws, so such text is not
  // returned.
  if (!IsPathData(text)) source_->Changed();
  return text;
}

std::string DrawnCountry::Bytes() const {
  if (!source_) return bytes_;
  std::string bytes = bytes_;
  // Makes room behind the head for all the data, which the source then fills in place.
  bytes.resize(dataAt_ + End(paths_ - 1));
  source_->Read(0, std::span<char>(bytes).subspan(dataAt_));
  return bytes;
}

DrawnCountry::Cursor::Cursor(const DrawnCountry& drawn) : drawn_(drawn) {
  // Load never asks for more than kPiece, so the buffer is not allocated again.
  if (drawn.source_) piece_.reserve(kPiece);
}

// Next calls this when at_ has run past the piece held, so a path that crosses the boundary is
// given in two parts. The piece stops at the end of the last path and may hold many short paths,
// which then need no further read.
void DrawnCountry::Cursor::Load() {
  pieceAt_ = at_;
  piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(drawn_.End(drawn_.paths_ - 1) - at_, kPiece)));
  drawn_.source_->Read(at_, piece_);
  if (!IsPathData(piece_)) drawn_.source_->Changed();
}

}  // namespace countylog
