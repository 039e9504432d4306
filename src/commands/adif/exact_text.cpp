/*
 * Turns bytes into printable text and back. Writing escapes the backslash itself, so that reading,
 * in one pass from left to right, can tell an escape from data.
 */
#include "commands/adif/exact_text.h"

namespace countylog {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ExactText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  AddExactText(text, bytes);
  return text;
}

void AddExactText(std::string& text, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    // Unsigned, so that the shift below gives an index of 0 to 15 for bytes from 128 up: 0xC3
    // gives 12 and 3, written \xC3.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (byte >= 32 && byte <= 126) {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
}

std::string FromExactText(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      bytes += '\\';
      // Passes the second backslash, which could otherwise start an escape of its own: \\x41 is a
      // backslash and then x41, not the byte 0x41.
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
               HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
      bytes += static_cast<char>(HexDigit(text[i + 2]) << 4 | HexDigit(text[i + 3]));
      i += 3;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

}  // namespace countylog
