/*
 * Writes the adjacency's rows behind a header that identifies the two lists they came from, and
 * finds those rows again in memory without copying them. Find reads at fixed offsets what
 * EncodeAwardTables appends in order, so a change to one needs the same change in the other and
 * another kTablesVersion. AwardTablesWords moves the encoded bytes into 4-byte numbers, the form
 * in which Find takes them and returns a section.
 */
#include "commands/award/award_tables.h"

#include <array>
#include <cstddef>
#include <cstring>

// The tables the build step writes into a source of the program (award_tables_data.cpp);
// weak, so that a build linking the code without them has none.
extern "C" {
extern const std::uint32_t countylog_award_tables[] __attribute__((weak));
extern const std::size_t countylog_award_tables_words __attribute__((weak));
}

namespace countylog {

namespace {

using Tag = std::array<char, 4>;
constexpr Tag kAdjacencyTag = {'A', 'D', 'J', 'Y'};

// The magic, the version, the two identities and the number of sections.
constexpr std::size_t kHeadBytes = 8 + 4 + 2 * 16 + 4;
constexpr std::size_t kSectionBytes = 12;
// No tables hold more sections than this.
constexpr std::size_t kMostSections = 16;

template <typename Number>
void Put(std::string& bytes, Number number) {
  bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
}

template <typename Number>
Number Take(std::string_view bytes, std::size_t at) {
  // Copied rather than read through a pointer: the 8-byte numbers of an identity start at byte 12,
  // which is not aligned for them. The caller has to know that the bytes reach far enough.
  Number number{};
  std::memcpy(&number, bytes.data() + at, sizeof number);
  return number;
}

void PutIdentity(std::string& bytes, const DataFileIdentity& identity) {
  Put(bytes, identity.size);
  Put(bytes, identity.hash);
}

DataFileIdentity TakeIdentity(std::string_view bytes, std::size_t at) {
  return {Take<std::uint64_t>(bytes, at), Take<std::uint64_t>(bytes, at + 8)};
}

// The numbers of a tag's section of tables made from these sources; nothing for tables made
// from others, of another version or without the section.
std::optional<std::span<const std::uint32_t>> Find(std::span<const std::uint32_t> tables,
                                                   const TablesSources& sources, const Tag& tag) {
  const std::string_view bytes(reinterpret_cast<const char*>(tables.data()), tables.size_bytes());
  // The size is tested first, so the reads after it stay inside the header: magic at 0, version at
  // 8, the identities at 12 and 28, the number of sections at 44.
  if (bytes.size() < kHeadBytes || !bytes.starts_with(kTablesMagic) ||
      Take<std::uint32_t>(bytes, 8) != kTablesVersion || TakeIdentity(bytes, 12) != sources.list ||
      TakeIdentity(bytes, 28) != sources.adjacency) {
    return std::nullopt;
  }
  const auto sections = Take<std::uint32_t>(bytes, 44);
  // The limit on sections comes before the size they need is worked out, which keeps the product
  // small whatever the number says.
  if (sections > kMostSections || bytes.size() < kHeadBytes + sections * kSectionBytes) return std::nullopt;
  for (std::size_t i = 0; i < sections; ++i) {
    const std::size_t at = kHeadBytes + i * kSectionBytes;
    if (std::memcmp(bytes.data() + at, tag.data(), tag.size()) != 0) continue;
    const auto offset = Take<std::uint32_t>(bytes, at + 4), length = Take<std::uint32_t>(bytes, at + 8);
    // Added in 64 bits: in 32 bits an offset of 4294967292 and a length of 8 would wrap to 4 and
    // pass. Multiples of 4 let the bytes become word positions, so offset 60 is word 15.
    if (offset % 4 != 0 || length % 4 != 0 || std::uint64_t{offset} + length > bytes.size()) return std::nullopt;
    return tables.subspan(offset / 4, length / 4);
  }
  return std::nullopt;
}

}  // namespace

std::string EncodeAwardTables(const TablesSources& sources, const Adjacency& adjacency) {
  const std::string rows = adjacency.Encoded();
  std::string bytes(kTablesMagic);
  Put(bytes, kTablesVersion);
  PutIdentity(bytes, sources.list);
  PutIdentity(bytes, sources.adjacency);
  Put(bytes, std::uint32_t{1});
  bytes.append(kAdjacencyTag.data(), kAdjacencyTag.size());
  // The rows follow the single section entry: 48 bytes of header and 12 of section put them at
  // byte 60. Find wants their length to be a multiple of 4 as well.
  Put(bytes, static_cast<std::uint32_t>(kHeadBytes + kSectionBytes));
  Put(bytes, static_cast<std::uint32_t>(rows.size()));
  return bytes + rows;
}

std::vector<std::uint32_t> AwardTablesWords(std::string_view bytes) {
  if (bytes.size() % 4 != 0) return {};
  std::vector<std::uint32_t> words(bytes.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

std::span<const std::uint32_t> BuiltAwardTables() {
  // A weak symbol that nothing defines has a null address, so the addresses are compared before
  // the number of words is read.
  if (&countylog_award_tables_words == nullptr || countylog_award_tables == nullptr) return {};
  return {countylog_award_tables, countylog_award_tables_words};
}

std::optional<Adjacency> AdjacencyOfTables(std::span<const std::uint32_t> tables, const TablesSources& sources,
                                           const CountyList& list) {
  const std::optional<std::span<const std::uint32_t>> rows = Find(tables, sources, kAdjacencyTag);
  if (!rows) return std::nullopt;
  return Adjacency::Decoded(*rows, list);
}

}  // namespace countylog
