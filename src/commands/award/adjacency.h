// Which places of the award's list adjoin: read from data/usa-ca-adjacency.tsv, which
// scripts/make-usa-ca-adjacency.py derives from the county shapes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/county_list.h"

namespace countylog {

// A place of the list: an award county or a place that is no target.
struct PlaceRef {
  bool nonTarget = false;
  std::size_t index = 0;  // into Counties() or NonTargets()
  bool operator==(const PlaceRef&) const = default;
};

// The places next to one place, by index in ascending order: a view into the Adjacency.
class AdjoiningPlaces {
 public:
  using value_type = std::uint32_t;
  using iterator = const std::uint32_t*;
  using const_iterator = iterator;

  AdjoiningPlaces() = default;
  AdjoiningPlaces(iterator begin, iterator end) : begin_(begin), end_(end) {}
  iterator begin() const { return begin_; }
  iterator end() const { return end_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }
  std::size_t operator[](std::size_t i) const { return begin_[i]; }
  friend bool operator==(const AdjoiningPlaces& places, const std::vector<std::size_t>& indexes) {
    return places.size() == indexes.size() && std::equal(places.begin(), places.end(), indexes.begin());
  }

 private:
  iterator begin_ = nullptr;
  iterator end_ = nullptr;
};

class Adjacency {
 public:
  Adjacency() = default;
  // Beside the county list wherever that is found; throws std::runtime_error naming the file.
  static Adjacency LoadDefault(const CountyList& list);
  // The same, read when first asked about a place (most logs never ask): the failure to read
  // it is thrown from that question. The list must outlive it.
  static Adjacency LoadDefaultWhenAsked(const CountyList& list);
  static Adjacency LoadFile(const std::string& path, const CountyList& list);
  // Lines of state, name and |-separated STATE:Name neighbours, tab-separated; '#' comments.
  // A place the list does not have is passed over; a line without its fields is an error.
  static Adjacency Parse(std::string_view text, const CountyList& list);

  // The compact form of the rows, which the build keeps beside the lists (see award_tables.h):
  // the list's counties and places (u32 each), then per kind of row (counties of a county,
  // places of a county, counties of a place) its rows and neighbours (u32 each), then per kind
  // each row's first neighbour and one past the last (u32 each, rows + 1 of them), and the
  // neighbours (u32 each, ascending within a row); all in the host's order.
  std::string Encoded() const;
  // Those numbers for this list, each checked, its rows views into them (which must outlive
  // it); nothing when they are not sound for it.
  static std::optional<Adjacency> Decoded(std::span<const std::uint32_t> words, const CountyList& list);

  // The award counties adjoining a county, or a place that is no target.
  AdjoiningPlaces CountiesNextTo(PlaceRef place) const;
  // The no-target places adjoining a county.
  AdjoiningPlaces NonTargetsNextTo(std::size_t county) const;
  bool CountiesAdjoin(std::size_t a, std::size_t b) const;

 private:
  // Each place's neighbours one after another: those of place i from start[i] to start[i + 1].
  struct Rows {
    const std::uint32_t* start = nullptr;
    std::size_t rows = 0;
    const std::uint32_t* places = nullptr;
    AdjoiningPlaces Row(std::size_t i) const {
      if (i >= rows) return {};
      return {places + start[i], places + start[i + 1]};
    }
  };
  static constexpr int kKinds = 3;
  // The rows of each kind, views into Encoded's numbers: those parsed, held in words, or
  // tables made at build time.
  struct Lists {
    Rows kinds[kKinds];
    std::span<const std::uint32_t> numbers;  // all of them, the head included
    std::vector<std::uint32_t> words;
    const Rows& countyCounties() const { return kinds[0]; }
    const Rows& countyPlaces() const { return kinds[1]; }
    const Rows& placeCounties() const { return kinds[2]; }
  };
  // Read once, by the first question when deferred; shared by the copies.
  struct Held {
    const CountyList* deferredList = nullptr;
    std::mutex reading;
    std::atomic<bool> read{false};
    Lists lists;
  };
  const Lists* Read() const;
  // The rows' views set into the numbers after the head.
  static void Point(Lists& lists, const std::uint32_t* words, const std::size_t (&rows)[kKinds],
                    const std::size_t (&counts)[kKinds]);

  std::shared_ptr<Held> held_;
};

std::vector<std::string> AdjacencyPaths();

}  // namespace countylog
