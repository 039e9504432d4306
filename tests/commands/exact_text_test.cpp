// The escape of the APP_COUNTYLOG_ fields: printable ASCII out, the same bytes back.
#include "commands/adif/exact_text.h"

#include <gtest/gtest.h>

#include <string>

namespace countylog {
namespace {

TEST(ExactText, EveryByteOutAsPrintableAsciiAndBack) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string text = ExactText(all);
  for (const char c : text) EXPECT_TRUE(c >= 32 && c <= 126) << static_cast<int>(c);
  EXPECT_EQ(FromExactText(text), all);
  EXPECT_EQ(ExactText(std::string("N\xA5" "A\\B\x1F~", 7)), "N\\xA5A\\\\B\\x1F~");
}

TEST(ExactText, ABackslashThatStartsNoEscapeStandsForItself) {
  const struct {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"\\xa5", "\xA5"},       // lower-case hex read too
      {"A\\B", "A\\B"},        // written before the escape
      {"\\x4", "\\x4"},        // cut short
      {"\\xG1", "\\xG1"},
      {"\\x4G", "\\x4G"},
      {"\\", "\\"},
      {"\\\\x41", "\\x41"},    // an escaped backslash, then text
  };
  for (const auto& c : cases) EXPECT_EQ(FromExactText(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace countylog
