// The hash the tables of names (the county list's, the adjacency list's) place a name by: its
// state code, its length and its first and last eight bytes, which tell the list's names apart
// all but never; the tables compare the whole name anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace countylog {

namespace names_hash {

// Up to eight bytes as one word; a shorter text byte by byte in a register (a short copy to
// memory read back whole would stall).
inline std::uint64_t Word(const char* bytes, std::size_t size) {
  std::uint64_t word = 0;
  if (size >= 8) {
    std::memcpy(&word, bytes, 8);
    return word;
  }
  for (std::size_t i = 0; i < size; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return word;
}

inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0xBF58476D1CE4E5B9u;
  return hash ^ (hash >> 31);
}

}  // namespace names_hash

inline std::uint64_t NamesHash(std::string_view state, std::string_view name) {
  using names_hash::Mix;
  using names_hash::Word;
  std::uint64_t hash = 0x9E3779B97F4A7C15u ^ (state.size() << 32) ^ name.size();
  hash = Mix(hash, Word(state.data(), state.size()));
  hash = Mix(hash, Word(name.data(), name.size()));
  if (name.size() > 8) hash = Mix(hash, Word(name.data() + name.size() - 8, 8));
  hash *= 0x94D049BB133111EBu;
  return hash ^ (hash >> 29);
}

}  // namespace countylog
