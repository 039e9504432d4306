// The key decoder on any bytes: it never reads past them, a gap consumes them all, and a read
// cut anywhere decodes as the whole does.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/terminal/key_decoder.h"

using countylog::DecodeKeys;
using countylog::DecodeResult;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t erase = data[0];
  const std::size_t cutAt = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  const DecodeResult waiting = DecodeKeys(bytes, false, erase);
  if (waiting.consumed > bytes.size()) std::abort();
  const DecodeResult whole = DecodeKeys(bytes, true, erase);
  if (whole.consumed != bytes.size()) std::abort();
  for (const countylog::Key& key : whole.keys) {
    if (key.code == 0) std::abort();  // neither a character nor a scan code is ever 0
  }

  // Two reads: the first stops at an unfinished sequence, which the second completes.
  const std::size_t cut = bytes.empty() ? 0 : cutAt % (bytes.size() + 1);
  const DecodeResult first = DecodeKeys(bytes.substr(0, cut), false, erase);
  if (first.consumed > cut) std::abort();
  const std::string rest(bytes.substr(first.consumed));
  const DecodeResult second = DecodeKeys(rest, true, erase);
  if (second.consumed != rest.size()) std::abort();
  if (first.keys.size() + second.keys.size() != whole.keys.size()) std::abort();
  for (std::size_t i = 0; i < whole.keys.size(); ++i) {
    const countylog::Key& key = i < first.keys.size() ? first.keys[i] : second.keys[i - first.keys.size()];
    if (!(key == whole.keys[i])) std::abort();
  }
  return 0;
}
