// The whole country's paths drawn when the program is built, in one frame, so that a map of
// the whole country copies them in place of drawing them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace countylog {

// Its frame is that of the picture (title and legend drawn in it) or of the page, as the
// section it is kept in says. The bytes, as the shapes file keeps them (numbers little-endian):
// the map's height in that frame (f64), the number of paths (u32), one past the last byte of each (u32, counted from the
// first path's first byte), then the paths' data: each county shape's in the atlas's order, then
// the lines between Alaska's judicial districts, then the states' borders.
class DrawnCountry {
 public:
  DrawnCountry() = default;
  DrawnCountry(bool captions, double mapHeight, const std::vector<std::string>& shapes,
               std::string_view districts, std::string_view states);
  // The bytes of a drawn country for `shapes` county shapes; ShapesError saying what is wrong
  // when they are not one. Path data holds nothing but numbers, blanks and path commands.
  static DrawnCountry Read(std::string bytes, std::size_t shapes, bool captions);

  const std::string& Bytes() const { return bytes_; }
  bool Captions() const { return captions_; }
  double MapHeight() const { return mapHeight_; }
  std::size_t Shapes() const { return paths_ - 2; }
  std::string_view Shape(std::size_t shape) const { return Path(shape); }
  std::string_view Districts() const { return Path(paths_ - 2); }
  std::string_view States() const { return Path(paths_ - 1); }

 private:
  std::string_view Path(std::size_t path) const;

  std::string bytes_;
  bool captions_ = true;
  double mapHeight_ = 0;
  std::size_t paths_ = 2;
  std::size_t textAt_ = 0;
};

}  // namespace countylog
