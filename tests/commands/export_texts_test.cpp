// Export's texts made once for each distinct county, band and mode: the same bytes whether one
// thread or several make them, and whether a record was learnt before it is written or not.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/award/adjacency.h"
#include "commands/award/county_list.h"
#include "commands/award/county_match.h"
#include "commands/corrections.h"
#include "commands/export.h"
#include "commands/output_file.h"
#include "string_sink.h"
#include "text.h"

namespace countylog::testing {
namespace {

const CountyList& List() {
  static const CountyList list = CountyList::LoadDefault();
  return list;
}

// Thousands of distinct texts, enough for several threads: every county's own form, typos, a
// county line and texts the list does not know, on several bands and modes.
std::vector<CountyRecord> ManyTexts() {
  std::vector<CountyRecord> records;
  std::mt19937 random(19);
  const char* modes[] = {"CW", "SSB", "FT8", "XYZ", "usb"};
  const std::int16_t bands[] = {20, 40, -70, 11, 0};
  const auto add = [&](const std::string& county) {
    CountyRecord record{};
    StoreFixed(record.county, county);
    StoreFixed(record.callsign, "K" + std::to_string(records.size()));
    StoreFixed(record.city, records.size() % 7 ? "TOWN" : "MONTR\x82" "AL");
    record.SetBand(bands[random() % std::size(bands)]);
    StoreFixed(record.mode, modes[random() % std::size(modes)]);
    records.push_back(record);
  };
  for (const County& county : List().Counties()) {
    const std::string stored = StoredForm(county);
    add(stored);
    add(stored.substr(1));  // mistyped
    if (random() % 4 == 0) add(stored);
  }
  add("JACKSON/HARRISON-MS");
  add("JACKSON-MS/MOBILE-AL");
  add("CARSON CITY-NV");
  return records;
}

// `learnt` records learnt first, of the log as written or (changed) of the log as it was: the
// same records in the other order.
std::string Adif(const std::vector<CountyRecord>& records, std::size_t learnt, unsigned threads,
                 const Adjacency& adjacency, ExportCounts& counts, bool changed = false) {
  const Corrections corrections;
  AdifExport adif(List(), corrections, records.size());
  const std::vector<CountyRecord> before(records.rbegin(), records.rend());
  adif.Learn(std::span(changed ? before : records).first(learnt));
  adif.Prepare(adjacency, threads);
  StringSink sink;
  OutputBuffer buffer(sink);
  adif.Begin("20261225 120000", buffer);
  adif.Write(records, buffer);
  EXPECT_TRUE(buffer.Finish());
  counts = adif.Counts();
  return sink.text;
}

TEST(ExportTexts, TheSameBytesWhateverTheThreadsAndWhatWasLearnt) {
  const std::vector<CountyRecord> records = ManyTexts();
  ASSERT_GT(records.size(), 4u * 512u);  // enough distinct texts for four threads
  const Adjacency adjacency = Adjacency::LoadDefault(List());
  ExportCounts one;
  const std::string alone = Adif(records, records.size(), 1, adjacency, one);
  EXPECT_EQ(one.records, static_cast<int>(records.size()));
  EXPECT_GT(one.notOnList, 3000);
  EXPECT_NE(alone.find("<USACA_COUNTIES:22>MS,Jackson:MS,Harrison "), std::string::npos);
  const struct {
    std::size_t learnt;
    unsigned threads;
    bool changed;
  } cases[] = {{records.size(), 4, false}, {records.size(), 3, false}, {records.size() / 2, 4, false},
               {0, 1, false}, {records.size(), 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("learnt " + std::to_string(c.learnt) + ", threads " + std::to_string(c.threads) +
                 (c.changed ? ", of the log before it changed" : ""));
    ExportCounts counts;
    EXPECT_TRUE(Adif(records, c.learnt, c.threads, adjacency, counts, c.changed) == alone);
    EXPECT_EQ(counts.notOnList, one.notOnList);
    EXPECT_EQ(counts.noMode, one.noMode);
    EXPECT_EQ(counts.replaced, one.replaced);
  }
}

// A step either of two threads may do is done once, by whichever comes first, and the other
// waits for it; what it throws reaches the one that finishes it.
TEST(SharedStep, DoneOnceByWhicheverComesFirstItsFailureFinishedElsewhere) {
  for (int round = 0; round < 200; ++round) {
    SharedStep step;
    std::atomic<int> runs{0};
    int seen = 0;
    const auto work = [&] { seen = ++runs; };
    std::thread other([&] { step.Run(work); });
    step.Finish(work);
    EXPECT_EQ(seen, 1);  // done by the time Finish returns, whoever did it
    other.join();
    ASSERT_EQ(runs.load(), 1);
  }
  // Taken by no other thread: done by Finish.
  SharedStep alone;
  int done = 0;
  alone.Finish([&] { ++done; });
  alone.Finish([&] { ++done; });
  EXPECT_EQ(done, 1);

  SharedStep failing;
  std::thread thrower([&] { failing.Run([] { throw std::runtime_error("COU.DAT: Input/output error"); }); });
  thrower.join();
  EXPECT_FALSE(failing.Wait());
  try {
    failing.Finish([] { FAIL() << "a step another thread did is not done again"; });
    ADD_FAILURE() << "the failure was not passed on";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "COU.DAT: Input/output error");
  }
}

}  // namespace
}  // namespace countylog::testing
