/*
 * Collects a stream in 64 KiB blocks, keeping a short last block by its gcount.
 */
#include "commands/stream_text.h"

namespace countylog {

std::string ReadStreamText(std::istream& in) {
  std::string text;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    text.append(block, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

}  // namespace countylog
