// Which places of the award's list adjoin: read from data/usa-ca-adjacency.tsv, which
// scripts/make-usa-ca-adjacency.py derives from the county shapes.
#pragma once

#include <cstddef>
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

class Adjacency {
 public:
  Adjacency() = default;
  // Beside the county list wherever that is found; throws std::runtime_error naming the file.
  static Adjacency LoadDefault(const CountyList& list);
  static Adjacency LoadFile(const std::string& path, const CountyList& list);
  // Lines of state, name and |-separated STATE:Name neighbours, tab-separated; '#' comments.
  // A place the list does not have is passed over; a line without its fields is an error.
  static Adjacency Parse(std::string_view text, const CountyList& list);

  // The award counties adjoining a county, or a place that is no target; sorted by index.
  const std::vector<std::size_t>& CountiesNextTo(PlaceRef place) const;
  // The no-target places adjoining a county.
  const std::vector<std::size_t>& NonTargetsNextTo(std::size_t county) const;
  bool CountiesAdjoin(std::size_t a, std::size_t b) const;

 private:
  std::vector<std::vector<std::size_t>> countyCounties_, countyPlaces_, placeCounties_;
  std::vector<std::size_t> none_;
};

std::vector<std::string> AdjacencyPaths();

}  // namespace countylog
