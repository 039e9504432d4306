// The line input: a prompt, an edited line, items parsed into targets, the retry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "console/keyboard.h"
#include "console/text_screen.h"
#include "stop/stop.h"
#include "text.h"

namespace countylog {

// Where one item of the line goes.
struct InputTarget {
  enum class Kind : std::uint8_t { FixedText, VariableText, Integer };
  Kind kind;
  std::span<char> field{};       // FixedText: width N = field.size()
  Text* text = nullptr;          // VariableText
  std::int16_t* integer = nullptr;  // Integer

  static InputTarget Fixed(std::span<char> f) { return {Kind::FixedText, f, nullptr, nullptr}; }
  static InputTarget Variable(Text& t) { return {Kind::VariableText, {}, &t, nullptr}; }
  static InputTarget Integer(std::int16_t& i) { return {Kind::Integer, {}, nullptr, &i}; }
};

// Whether the prompt is followed by "? ".
enum class QuestionMark : std::uint8_t { Added, Omitted };

class LineInput {
 public:
  LineInput(TextScreen& screen, Keyboard& keyboard, Stop& stop)
      : screen_(screen), keyboard_(keyboard), stop_(stop) {}

  // Returns only once a line has been accepted and every target stored.
  void InputFields(std::string_view prompt, QuestionMark questionMark,
                   std::span<const InputTarget> targets,
                   std::source_location where = std::source_location::current());
  void InputFields(std::string_view prompt, QuestionMark questionMark,
                   std::initializer_list<InputTarget> targets,
                   std::source_location where = std::source_location::current()) {
    InputFields(prompt, questionMark, std::span<const InputTarget>(targets.begin(), targets.size()),
                where);
  }

  // One edited line, read at the cursor; Enter ends it.
  Text EditLine(std::source_location where = std::source_location::current());

 private:
  TextScreen& screen_;
  Keyboard& keyboard_;
  Stop& stop_;
};

}  // namespace countylog
