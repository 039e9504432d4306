// The award's tables made from the shipped lists when the program is built and linked into it,
// so that a command uses them in place instead of parsing the lists: each table is taken only
// for the very bytes of the lists it was made from, and tables of other bytes, of another
// version or not sound are passed over (the lists are then parsed, as they always can be).
//
// The tables, in 4-byte numbers of the host's order (made for another host, they fail their
// version): "CLTABLES", the version, the identities of the county list and of the adjacency
// list they were made from (size u64, hash u64 each), the number of sections, then per
// section its tag (4 letters), offset and length (bytes from the start, multiples of 4).
//   ADJY  the adjacency's rows (Adjacency::Encoded)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/data_file.h"

namespace countylog {

inline constexpr std::string_view kTablesMagic = "CLTABLES";
inline constexpr std::uint32_t kTablesVersion = 1;

struct TablesSources {
  DataFileIdentity list;       // the county list's bytes
  DataFileIdentity adjacency;  // the adjacency list's bytes
};

std::string EncodeAwardTables(const TablesSources& sources, const Adjacency& adjacency);
// Tables as numbers: bytes of a length of no whole numbers are none.
std::vector<std::uint32_t> AwardTablesWords(std::string_view bytes);
// The tables linked into the program; none in a build without them (a test's, a fuzzer's).
std::span<const std::uint32_t> BuiltAwardTables();

// The adjacency of tables made from these sources for this list, its rows views into them (which
// must outlive it); nothing when they are not.
std::optional<Adjacency> AdjacencyOfTables(std::span<const std::uint32_t> tables, const TablesSources& sources,
                                           const CountyList& list);

}  // namespace countylog
