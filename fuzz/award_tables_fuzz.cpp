// The award's tables on arbitrary bytes, as made from the lists their head names: passed over,
// or read into rows whose every neighbour is a place of the list, ascending; no read outside
// the bytes, no undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "commands/award/adjacency.h"
#include "commands/award/award_tables.h"
#include "commands/award/county_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace countylog;
  static const CountyList list = CountyList::Parse(
      "MS\tJackson\tcounty\t\nMS\tHarrison\tcounty\t\nMS\tAdams\tcounty\t\n"
      "VA\tSalem City\tindependent-city\tSalem\nVA\tRoanoke\tcounty\t\n");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The sources the bytes say they were made from, so that the rows are read.
  TablesSources sources;
  if (size >= 44) {
    std::memcpy(&sources.list, data + 12, 16);
    std::memcpy(&sources.adjacency, data + 28, 16);
  }
  // The whole numbers of the bytes.
  const std::vector<std::uint32_t> words = AwardTablesWords(bytes.substr(0, size / 4 * 4));
  const std::optional<Adjacency> read = AdjacencyOfTables(words, sources, list);
  if (!read) return 0;
  for (std::size_t county = 0; county < list.Counties().size(); ++county) {
    for (const AdjoiningPlaces places : {read->CountiesNextTo({false, county}), read->NonTargetsNextTo(county)}) {
      for (std::size_t i = 0; i < places.size(); ++i) {
        if (i > 0 && places[i] <= places[i - 1]) std::abort();
      }
    }
    for (const std::size_t next : read->CountiesNextTo({false, county})) {
      if (next >= list.Counties().size()) std::abort();
    }
    for (const std::size_t next : read->NonTargetsNextTo(county)) {
      if (next >= list.NonTargets().size()) std::abort();
    }
  }
  for (const std::size_t next : read->CountiesNextTo({true, 0})) {
    if (next >= list.Counties().size()) std::abort();
  }
  return 0;
}
