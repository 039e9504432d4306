/*
 * Prompts for a line, lets the user edit it on screen, splits it at commas into typed items and
 * stores them, asking again until the line fits the targets. Editor turns keys into actions,
 * changes its copy of the line and repaints from the first changed cell. ParseLine then checks all
 * items before anything is stored, so a rejected line leaves the targets as they were.
 */
#include "console/line_input.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "console/key_actions.h"
#include "console/number_parser.h"

namespace countylog {

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxPending = 16;

bool IsWordCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One line being edited. The screen cursor is always `shown_` cells after the origin;
// it moves only by stepping back or by printing the line again, so a scroll of the
// viewport carries the whole line along with it.
class Editor {
 public:
  Editor(TextScreen& screen, Keyboard& keyboard, Stop& stop, std::source_location where)
      : screen_(screen), keyboard_(keyboard), stop_(stop), where_(where) {}

  Text Run() {
    if (screen_.Column() > kColumns) {
      // A prompt ending in column 80: the line starts on the next row, over a blank.
      screen_.WriteChar(' ');
      screen_.CursorBack();
    }
    for (;;) {
      // While more keys wait, typed characters gather so that a burst is painted in groups; before
      // a wait that may block, they are all put on screen.
      if (!keyboard_.KeyWaiting()) FlushPending();
      screen_.SetCursorShape(insert_ ? CursorShape::Block : CursorShape::Underline);
      const std::optional<Key> key = keyboard_.NextKey();
      screen_.SetCursorShape(CursorShape::Hidden);
      if (!key) {
        FlushPending();
        stop_.FatalError(error::kInputPastEnd, where_);
      }
      const EditAction action = EditActionOf(*key);
      if (action == EditAction::Type) {
        if (pending_.size() >= kMaxPending) FlushPending();
        pending_.push_back(static_cast<char>(key->code));
        continue;
      }
      // Comes first so that the action sees the line as typed, and before insert_ changes so that
      // held characters go in under the mode they were typed in.
      FlushPending();
      if (EndsInsertMode(action)) insert_ = false;
      if (action == EditAction::Enter) return Finish();
      Act(action);
    }
  }

 private:
  void Act(EditAction action) {
    const std::size_t length = line_.size();
    switch (action) {
      case EditAction::Backspace:
        if (length == 0) return;
        // At index 0 there is no step back, so the character under the cursor goes, as with
        // Delete.
        if (cursor_ > 0) --cursor_;
        line_.erase(cursor_, 1);
        Update(cursor_, length);
        return;
      case EditAction::Delete:
        if (cursor_ == length) return;
        line_.erase(cursor_, 1);
        Update(cursor_, length);
        return;
      case EditAction::Left:
        if (cursor_ > 0) MoveTo(cursor_ - 1);
        return;
      case EditAction::Right:
        if (cursor_ < length) {
          MoveTo(cursor_ + 1);
        } else {
          Put(" ");
        }
        return;
      case EditAction::Home:
        MoveTo(0);
        return;
      case EditAction::End:
        MoveTo(length);
        return;
      case EditAction::WordLeft: {
        // Skips separators, then the word: in "AB, CD" index 6 leads to 4, and 4 to 0. WordRight
        // skips in the opposite order, so from 0 it lands on 4.
        std::size_t i = cursor_;
        while (i > 0 && !IsWordCharacter(line_[i - 1])) --i;
        while (i > 0 && IsWordCharacter(line_[i - 1])) --i;
        MoveTo(i);
        return;
      }
      case EditAction::WordRight: {
        std::size_t i = cursor_;
        while (i < length && IsWordCharacter(line_[i])) ++i;
        while (i < length && !IsWordCharacter(line_[i])) ++i;
        MoveTo(i);
        return;
      }
      case EditAction::EraseToEnd:
        if (cursor_ == length) return;
        line_.resize(cursor_);
        Update(cursor_, length);
        return;
      case EditAction::EraseLine:
        line_.clear();
        cursor_ = 0;
        Update(0, length);
        return;
      case EditAction::Tab:
        // Stops are counted from the start of the line, not of the screen row: index 5 gets 3
        // blanks, index 8 gets 8. When overwriting, they replace the characters there.
        Put(std::string(8 - cursor_ % 8, ' '));
        return;
      case EditAction::ToggleInsert:
        insert_ = !insert_;
        return;
      case EditAction::ToggleKeyLine:
        screen_.ToggleKeyLine();
        return;
      case EditAction::Break:
        PrintCells(line_.size());
        stop_.BreakStop();
      case EditAction::Bell:
        screen_.RingBell();
        return;
      // LineFeed has had its effect in Run, through EndsInsertMode; Type and Enter are dealt with
      // there and do not get here.
      case EditAction::LineFeed:
      case EditAction::Nothing:
      case EditAction::Type:
      case EditAction::Enter:
        return;
    }
  }

  // Enter: the whole line, the cursor left on the cell where it stood.
  Text Finish() {
    const int row = screen_.Row();
    const int column = screen_.Column();
    PrintCells(line_.size());
    screen_.PlaceCursor(row, column);
    shown_ = cursor_;
    screen_.SetCursorShape(CursorShape::Hidden);
    return line_;
  }

  void FlushPending() {
    if (pending_.empty()) return;
    const std::string group = std::move(pending_);
    pending_.clear();
    Put(group);
  }

  // Typed characters, Tab's blanks or Right's blank, inserted or overwriting as a group.
  void Put(std::string_view chars) {
    const std::size_t length = line_.size();
    // With 5 characters, the cursor at 3 and a group of 4, overwriting gives max(5, 7) = 7: 2
    // characters are replaced and 2 added. Inserting gives 9.
    const std::size_t grown = insert_ ? length + chars.size() : std::max(length, cursor_ + chars.size());
    // All or nothing: at length 250 a group of 6 at the end is dropped whole, and line and cursor
    // stay as they were.
    if (grown > kMaxLine) {
      screen_.RingBell();
      return;
    }
    if (insert_) {
      line_.insert(cursor_, chars);
    } else {
      line_.replace(cursor_, std::min(chars.size(), length - cursor_), chars);
    }
    const std::size_t first = cursor_;
    cursor_ += chars.size();
    Update(first, length);
  }

  // Reprints from the first changed index, blanks over a shortened tail, then back to the cursor.
  void Update(std::size_t first, std::size_t oldLength) {
    if (first < shown_) {
      StepBack(shown_ - first);
    } else {
      PrintCells(first);
    }
    // Covers the old length too: after "ABC" becomes "AB", cell 2 is printed as a blank.
    PrintCells(std::max(line_.size(), oldLength));
    MoveTo(cursor_);
  }

  // The cursor alone: back over the cells, or forward by printing them again.
  void MoveTo(std::size_t index) {
    cursor_ = index;
    if (index < shown_) {
      StepBack(shown_ - index);
    } else {
      PrintCells(index);
    }
    if (screen_.Column() > kColumns) {
      // Never beyond column 80: the cell at the cursor goes to the next row and the cursor onto it.
      screen_.WriteChar(index < line_.size() ? static_cast<std::uint8_t>(line_[index]) : ' ');
      screen_.CursorBack();
    }
  }

  // Prints the cells from the cursor up to `to`; cells past the line are blanks.
  void PrintCells(std::size_t to) {
    for (; shown_ < to; ++shown_) {
      screen_.WriteChar(shown_ < line_.size() ? static_cast<std::uint8_t>(line_[shown_]) : ' ');
    }
  }

  // From just past column 80 one step back is column 80 itself.
  void StepBack(std::size_t count) {
    for (; count > 0; --count, --shown_) screen_.CursorBack();
  }

  TextScreen& screen_;
  Keyboard& keyboard_;
  Stop& stop_;
  std::source_location where_;
  Text line_;
  std::size_t cursor_ = 0;
  // Equals cursor_ between actions. PrintCells and StepBack change it with each cell, which keeps
  // it in step with the screen.
  std::size_t shown_ = 0;
  bool insert_ = false;
  std::string pending_;
};

std::size_t SkipBlanks(std::string_view line, std::size_t i) {
  while (i < line.size() && line[i] == ' ') ++i;
  return i;
}

struct TextItem {
  Text text;
  std::size_t end;
};

// Inside quotes, commas and blanks belong to the text, and a missing closing quote takes the rest
// of the line. For "A, B" ,5 the end is 6, just after the quote. Unquoted text stops before the
// comma, which is left for ParseLine.
TextItem ParseTextItem(std::string_view line, std::size_t i) {
  i = SkipBlanks(line, i);
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return {Text(line.substr(i + 1)), line.size()};
    return {Text(line.substr(i + 1, close - i - 1)), close + 1};
  }
  std::size_t end = line.find(',', i);
  if (end == std::string_view::npos) end = line.size();
  return {TrimRight(line.substr(i, end - i)), end};
}

using ItemValue = std::variant<Text, std::int16_t>;

// values may be partly filled when accepted is false. An empty message on failure means the
// separators or the number of items did not fit.
struct ParsedLine {
  bool accepted = false;
  std::string_view message;  // "Overflow" or "Type mismatch" when a number failed
  std::vector<ItemValue> values;
};

ParsedLine ParseLine(std::string_view line, std::span<const InputTarget> targets) {
  ParsedLine parsed;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    if (targets[k].kind == InputTarget::Kind::Integer) {
      const IntegerItem item = ParseIntegerItem(line, pos);
      if (item.status == IntegerItem::Status::Overflow) {
        parsed.message = "Overflow";
        return parsed;
      }
      if (item.status == IntegerItem::Status::TypeMismatch) {
        parsed.message = "Type mismatch";
        return parsed;
      }
      parsed.values.emplace_back(item.value);
      pos = item.end;
    } else {
      TextItem item = ParseTextItem(line, pos);
      parsed.values.emplace_back(std::move(item.text));
      pos = item.end;
    }
    pos = SkipBlanks(line, pos);
    // The last item must use up the line; the others need a comma after them. With one integer
    // target, 12x and 12,5 both stop at index 2 and fail without a message.
    if (k + 1 == targets.size()) {
      if (pos != line.size()) return parsed;
    } else {
      if (pos >= line.size() || line[pos] != ',') return parsed;
      ++pos;
    }
  }
  parsed.accepted = true;
  return parsed;
}

// Needs the value ParseLine made for this same target, because std::get throws when the variant
// holds the other type. Variable text is moved out, so a value can be stored only once.
void Store(const InputTarget& target, ItemValue& value) {
  switch (target.kind) {
    case InputTarget::Kind::FixedText:
      StoreFixed(target.field, std::get<Text>(value));
      break;
    case InputTarget::Kind::VariableText:
      *target.text = std::move(std::get<Text>(value));
      break;
    case InputTarget::Kind::Integer:
      *target.integer = std::get<std::int16_t>(value);
      break;
  }
}

}  // namespace

Text LineInput::EditLine(std::source_location where) {
  // A new Editor for each line, so editing starts with an empty line in overwrite mode, after a
  // rejected line too.
  Editor editor(screen_, keyboard_, stop_, where);
  return editor.Run();
}

void LineInput::InputFields(std::string_view prompt, QuestionMark questionMark,
                            std::span<const InputTarget> targets, std::source_location where) {
  for (;;) {
    screen_.PrintText(prompt);
    if (questionMark == QuestionMark::Added) screen_.PrintText("? ");
    const Text line = EditLine(where);
    screen_.LineEnd();
    ParsedLine parsed = ParseLine(line, targets);
    if (parsed.accepted) {
      for (std::size_t k = 0; k < targets.size(); ++k) Store(targets[k], parsed.values[k]);
      return;
    }
    if (!parsed.message.empty()) {
      screen_.LineEnd();
      screen_.PrintText(parsed.message);
    }
    screen_.LineEnd();
    screen_.PrintText("Redo from start");
    screen_.LineEnd();
  }
}

}  // namespace countylog
