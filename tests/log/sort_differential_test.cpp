// SortIndex against the exchange passes as described, entry for entry, record numbers too,
// on every order and size that the sort's shortcuts treat differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "stop/stop.h"
#include "exchange_passes.h"
#include "log/county_index.h"
#include "log/log_file.h"
#include "memory_system_calls.h"
#include "recording_stop_console.h"
#include "text.h"

namespace countylog {
namespace {

// Compares CountyIndex with a slower reference: the same county names go into an in-memory log and
// a plain list of entries, and both must end in the same order. A Case picks an arrangement and a
// size, and PlanFor turns it into the log's counties and the later visits. The test loads the log,
// sorts the reference by exchange passes and compares, then appends each visit's counties to both
// sides, sorts both and compares again. Both sides must get the same counties in the same
// sequence, because record numbers are compared as well as keys.
enum class Arrangement {
  ManyKeys,         // random, about one key in ten distinct
  FewKeys,          // random, three keys
  Sorted,
  Reversed,
  AllEqual,
  WorstForHalving,  // the larger half of distinct keys on the even places (0-based)
  AppendedToSorted,  // up to 100 random records appended to a sorted log, then sorted
  AppendedToRandom,  // as many again appended to a random log, in two visits
};

// The result becomes part of a googletest test name, which may hold only letters, digits and
// underscores, so a new enumerator needs a plain name here. The "?" is reached only by a value
// outside the enumeration.
const char* Name(Arrangement arrangement) {
  switch (arrangement) {
    case Arrangement::ManyKeys: return "ManyKeys";
    case Arrangement::FewKeys: return "FewKeys";
    case Arrangement::Sorted: return "Sorted";
    case Arrangement::Reversed: return "Reversed";
    case Arrangement::AllEqual: return "AllEqual";
    case Arrangement::WorstForHalving: return "WorstForHalving";
    case Arrangement::AppendedToSorted: return "AppendedToSorted";
    case Arrangement::AppendedToRandom: return "AppendedToRandom";
  }
  return "?";
}

struct Case {
  Arrangement arrangement;
  int size;
};

// Makes the expected key straight from the county text, so that a key the index took wrongly from
// its record shows up as a difference.
std::array<char, kKeyLength> KeyOf(const std::string& county) {
  std::array<char, kKeyLength> key{};
  StoreFixed(key, county);
  return key;
}

// Counties of few letters, blanks and a byte above 127, of 0 to 24 characters, so that
// shared prefixes, trailing blanks and keys cut at 20 characters are common.
std::vector<std::string> RandomCounties(std::mt19937& random, int size, int distinct) {
  std::vector<std::string> pool;
  std::uniform_int_distribution<int> length(0, 24);
  const char letters[] = {'A', 'B', 'C', ' ', '\x82'};
  // The pool size is an upper bound on the distinct keys: two draws may give the same text, or
  // texts that become equal once stored as keys.
  for (int i = 0; i < distinct; ++i) {
    std::string county;
    const int n = length(random);
    // The brace list adds no terminating zero, so sizeof is 5 and the index runs from 0 to 4.
    for (int k = 0; k < n; ++k) county += letters[random() % sizeof letters];
    pool.push_back(county);
  }
  std::vector<std::string> counties;
  // The pool must not be empty, or the remainder divides by zero. Callers therefore pass a
  // distinct count of at least 1, even for a log of size 0.
  for (int i = 0; i < size; ++i) counties.push_back(pool[random() % pool.size()]);
  return counties;
}

void SortByKey(std::vector<std::string>& counties) {
  std::stable_sort(counties.begin(), counties.end(), [](const std::string& a, const std::string& b) {
    const auto x = KeyOf(a);
    const auto y = KeyOf(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char c, char d) {
                                          // As signed characters the byte 0x82 would be negative
                                          // and sort before 'A'. Unsigned it is 130 and sorts
                                          // after 'C', which is 67.
                                          return static_cast<unsigned char>(c) <
                                                 static_cast<unsigned char>(d);
                                        });
  });
}

// The log's counties, and those added after the start in each visit to Add Counties.
struct Plan {
  std::vector<std::string> log;
  std::vector<std::vector<std::string>> visits;
};

Plan PlanFor(const Case& c) {
  // Multiplying by 8 leaves room for the eight arrangement values 0 to 7, so each case has its own
  // seed: size 3 with FewKeys gives 3 * 8 + 1 = 25. The fixed seed lets a failing case be run
  // again on the same data.
  std::mt19937 random(static_cast<unsigned>(c.size) * 8 + static_cast<unsigned>(c.arrangement));
  const int many = std::max(1, c.size / 10);
  Plan plan;
  switch (c.arrangement) {
    case Arrangement::ManyKeys:
      plan.log = RandomCounties(random, c.size, many);
      break;
    case Arrangement::FewKeys:
      plan.log = RandomCounties(random, c.size, 3);
      break;
    case Arrangement::Sorted:
    case Arrangement::Reversed:
      plan.log = RandomCounties(random, c.size, many);
      SortByKey(plan.log);
      if (c.arrangement == Arrangement::Reversed) std::reverse(plan.log.begin(), plan.log.end());
      break;
    case Arrangement::AllEqual:
      plan.log.assign(static_cast<std::size_t>(c.size), "JACKSON-MS");
      break;
    case Arrangement::WorstForHalving: {
      char county[16];
      for (int place = 0; place < c.size; ++place) {
        // Places 0 to 3 get T00000-TX, S00000-TX, T00001-TX and S00001-TX. The keys are distinct,
        // and each T key is greater than each S key.
        std::snprintf(county, sizeof county, "%c%05d-TX", place % 2 == 1 ? 'S' : 'T', place / 2);
        plan.log.push_back(county);
      }
      break;
    }
    case Arrangement::AppendedToSorted: {
      // With 100 records or fewer the starting log is empty and the whole case is appended: size
      // 50 gives 0 loaded and 50 added.
      const int added = std::min(100, c.size);
      plan.log = RandomCounties(random, c.size - added, many);
      SortByKey(plan.log);
      plan.visits.push_back(RandomCounties(random, added, std::max(1, added / 2)));
      break;
    }
    case Arrangement::AppendedToRandom: {
      // Size 7 gives 3 loaded records and visits of 2 and 2. Size 1 gives an empty log, an empty
      // first visit and one record in the second, so sorting with nothing added is covered too.
      const int base = c.size / 2;
      const int first = (c.size - base) / 2;
      const std::vector<std::string> all = RandomCounties(random, c.size, many);
      plan.log.assign(all.begin(), all.begin() + base);
      plan.visits.emplace_back(all.begin() + base, all.begin() + base + first);
      plan.visits.emplace_back(all.begin() + base + first, all.end());
      break;
    }
  }
  return plan;
}

// The first place where the index and the reference differ, or -1.
int FirstDifference(const CountyIndex& index, const std::vector<IndexEntry>& reference) {
  // Positions in the index start at 1, so 0 is free to mean that the counts differ. This check
  // also keeps the loop from reading past the end of the reference.
  if (index.RecordCount() != static_cast<int>(reference.size())) return 0;
  for (int p = 1; p <= index.RecordCount(); ++p) {
    const IndexEntry& got = index.Entry(p);
    const IndexEntry& want = reference[static_cast<std::size_t>(p - 1)];
    if (got.recordNumber != want.recordNumber || got.key != want.key) return p;
  }
  return -1;
}

class SortDifferential : public ::testing::TestWithParam<Case> {};

TEST_P(SortDifferential, SortIndexLeavesEveryEntryWhereTheExchangePassesDo) {
  const Plan plan = PlanFor(GetParam());
  std::string bytes;
  std::vector<IndexEntry> reference;
  for (const std::string& county : plan.log) {
    CountyRecord record{};
    StoreFixed(record.county, county);
    const auto recordBytes = record.Bytes();
    bytes.append(recordBytes.begin(), recordBytes.end());
    IndexEntry entry;
    // Records are numbered from 1 in file order, before any sorting, so the number tells equal
    // keys apart afterwards.
    entry.recordNumber = static_cast<std::int16_t>(reference.size() + 1);
    entry.key = KeyOf(county);
    reference.push_back(entry);
  }

  testing::RecordingStopConsole console;
  Stop stop(console);
  testing::MemorySystemCalls system(bytes);
  LogFile log(system, stop);
  CountyIndex index(log, stop);
  // Loading runs inside EndStatus so that a stop raised on the way is reported as a status with
  // the console's text. The -1 expected below means that no stop came.
  const int status = testing::EndStatus([&] {
    log.OpenLog();
    index.LoadIndex();
  });
  ASSERT_EQ(status, -1) << console.output;
  testing::SortByExchangePasses(reference);
  ASSERT_EQ(FirstDifference(index, reference), -1) << "after loading";

  for (std::size_t visit = 0; visit < plan.visits.size(); ++visit) {
    for (const std::string& county : plan.visits[visit]) {
      CountyRecord record{};
      StoreFixed(record.county, county);
      index.AppendCounty(record);
      IndexEntry entry;
      // The reference has been sorted by now, but its size still counts the records so far, so the
      // next number is right whatever the order of the entries.
      entry.recordNumber = static_cast<std::int16_t>(reference.size() + 1);
      entry.key = KeyOf(county);
      reference.push_back(entry);
    }
    index.SortIndex();
    // The reference is sorted from the order the last sort left, with the new entries at its end,
    // just like the index. Starting again from file order could put equal keys in other places.
    testing::SortByExchangePasses(reference);
    ASSERT_EQ(FirstDifference(index, reference), -1) << "after visit " << visit + 1;
  }
}

std::vector<Case> Cases() {
  std::vector<int> sizes = {0, 1, 2, 3};
  for (int power = 4; power <= 16384; power *= 2) {
    // Power 4 gives 3, 4 and 5, and 8 gives 7, 8 and 9. The 3 is already in the list and is
    // skipped below, since a repeated size would repeat a test name, which googletest rejects.
    for (const int size : {power - 1, power, power + 1}) {
      if (size > 3) sizes.push_back(size);
    }
  }
  sizes.push_back(kMaxRecords);
  std::vector<Case> cases;
  for (const Arrangement arrangement :
       {Arrangement::ManyKeys, Arrangement::FewKeys, Arrangement::Sorted, Arrangement::Reversed,
        Arrangement::AllEqual, Arrangement::WorstForHalving, Arrangement::AppendedToSorted,
        Arrangement::AppendedToRandom}) {
    for (const int size : sizes) cases.push_back(Case{arrangement, size});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Orders, SortDifferential, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(Name(param.param.arrangement)) + "_" +
                                  std::to_string(param.param.size);
                         });

}  // namespace
}  // namespace countylog
