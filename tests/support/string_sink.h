// A byte sink that keeps what it is given, for tests of what a writer hands on.
#pragma once

#include <string>
#include <string_view>

#include "commands/output_file.h"

namespace countylog::testing {

class StringSink final : public ByteSink {
 public:
  std::string text;
  bool Write(std::string_view bytes) override {
    text += bytes;
    return true;
  }
};

}  // namespace countylog::testing
