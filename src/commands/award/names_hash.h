// The hash the tables of names (the county list's, the adjacency list's) place a name by: its
// state code, its length and its first and last bytes, which tell the list's names apart all
// but never; the tables compare the whole name anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace countylog {

namespace names_hash {

inline std::uint64_t Load(const char* bytes, std::size_t size) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, size);
  return word;
}

// Up to eight bytes as one word, from loads of fixed size (a short copy to memory read back
// whole would stall): a shorter text by its first and last four bytes, or three of its bytes.
inline std::uint64_t Word(std::string_view text) {
  const std::size_t size = text.size();
  const char* bytes = text.data();
  if (size >= 8) return Load(bytes, 8);
  if (size >= 4) return Load(bytes, 4) | Load(bytes + size - 4, 4) << 32;
  if (size == 0) return 0;
  return static_cast<unsigned char>(bytes[0]) | std::uint64_t{static_cast<unsigned char>(bytes[size / 2])} << 8 |
         std::uint64_t{static_cast<unsigned char>(bytes[size - 1])} << 16;
}

inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0xBF58476D1CE4E5B9u;
  return hash ^ (hash >> 31);
}

}  // namespace names_hash

inline std::uint64_t NamesHash(std::string_view state, std::string_view name) {
  using names_hash::Mix;
  using names_hash::Word;
  std::uint64_t hash = Mix(0x9E3779B97F4A7C15u ^ (state.size() << 56) ^ (name.size() << 40) ^ Word(state),
                           Word(name));
  if (name.size() > 8) hash = Mix(hash, Word(name.substr(name.size() - 8)));
  hash *= 0x94D049BB133111EBu;
  return hash ^ (hash >> 29);
}

}  // namespace countylog
