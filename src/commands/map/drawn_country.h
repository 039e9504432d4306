// The whole country's paths drawn when the program is built, in one frame, so that a map of
// the whole country copies them in place of drawing them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace countylog {

// Its frame is that of the picture (title and legend drawn in it) or of the page, as the
// section it is kept in says. The bytes, as the shapes file keeps them (numbers little-endian):
// the map's height in that frame (f64), the number of paths (u32), one past the last byte of
// each (u32, counted from the first path's first byte), then the paths' data: each county
// shape's in the atlas's order, then the lines between Alaska's judicial districts, then the
// states' borders. The data is held, or left in its file and read a piece at a time as it is
// written.
class DrawnCountry {
 public:
  // Where the data left in a file is read from.
  class Source {
   public:
    virtual ~Source() = default;
    // All of buffer's bytes from `offset` (counted from the data's first byte), or it throws.
    virtual void Read(std::uint64_t offset, std::span<char> buffer) = 0;
    // Throws for data no longer what it was when it was checked.
    [[noreturn]] virtual void Changed() = 0;
  };

  DrawnCountry() = default;
  DrawnCountry(bool captions, double mapHeight, const std::vector<std::string>& shapes,
               std::string_view districts, std::string_view states);
  // The bytes of a drawn country for `shapes` county shapes; ShapesError saying what is wrong
  // when they are not one. Path data holds nothing but numbers, blanks and path commands.
  static DrawnCountry Read(std::string bytes, std::size_t shapes, bool captions);
  // The same from the bytes before the data (HeadSize of them), the data's `dataSize` bytes
  // left in the file of `source`: read through once now to be checked, and again as written.
  static std::size_t HeadSize(std::size_t shapes);
  static DrawnCountry Read(std::string head, std::uint64_t dataSize, std::size_t shapes, bool captions,
                           std::shared_ptr<Source> source);

  // The bytes, as the file keeps them (read from it where the data was left there).
  std::string Bytes() const;
  bool Captions() const { return captions_; }
  double MapHeight() const { return mapHeight_; }
  std::size_t Shapes() const { return paths_ - 2; }
  std::string Districts() const { return PathText(paths_ - 2); }
  std::string States() const { return PathText(paths_ - 1); }

  // The shapes' paths in order, each given in one or more pieces; from a file, a piece of some
  // tens of kilobytes is read at a time into one buffer made with the cursor.
  class Cursor {
   public:
    explicit Cursor(const DrawnCountry& drawn);
    template <typename Put>
    void Next(const Put& put) {
      const std::uint64_t end = drawn_.End(path_++);
      if (!drawn_.source_) {
        put(std::string_view(drawn_.bytes_).substr(drawn_.dataAt_ + at_, end - at_));
        at_ = end;
        return;
      }
      while (at_ < end) {
        if (at_ >= pieceAt_ + piece_.size()) Load();
        const std::uint64_t upTo = std::min(end, pieceAt_ + piece_.size());
        put(std::string_view(piece_).substr(at_ - pieceAt_, upTo - at_));
        at_ = upTo;
      }
    }

   private:
    void Load();

    const DrawnCountry& drawn_;
    std::size_t path_ = 0;
    std::uint64_t at_ = 0;  // the next byte of the data to give
    std::string piece_;     // the data from pieceAt_ on, from the file
    std::uint64_t pieceAt_ = 0;
  };

 private:
  std::uint64_t Begin(std::size_t path) const { return path == 0 ? 0 : End(path - 1); }
  std::uint64_t End(std::size_t path) const;
  std::string PathText(std::size_t path) const;
  // The head's numbers, checked; dataAt_ set.
  void ReadHead(std::uint64_t dataSize, std::size_t shapes);

  std::string bytes_;  // the head, then the data unless it is left in its file
  bool captions_ = true;
  double mapHeight_ = 0;
  std::size_t paths_ = 2;
  std::size_t dataAt_ = 0;
  std::shared_ptr<Source> source_;
};

}  // namespace countylog
