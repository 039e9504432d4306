#include "commands/adif/adif_reader.h"

#include <algorithm>

namespace countylog {

namespace {

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), UpperChar);
  return upper;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A name holds no blank, control byte or separator of the tag.
bool IsNameChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 32 && byte != 127 && c != '<' && c != '>' && c != ':' && c != ',' && c != '{' &&
         c != '}';
}

struct Tag {
  std::string name;
  bool hasLength = false;
  std::size_t length = 0;
  std::size_t dataStart = 0;  // just after '>'
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  AdifFile Read() {
    AdifFile file;
    // Where records start: after <EOH>, or at the first tag when there is no header.
    std::size_t position = text_.empty() || text_[0] == '<' ? 0 : SkipHeader();
    AdifRecord record;
    bool inRecord = false;
    while ((position = text_.find('<', position)) != std::string_view::npos) {
      const std::size_t tagStart = position;
      Tag tag;
      if (!ReadTag(position, tag)) return Refuse(file, file.records.size() + 1, tagStart);
      if (!inRecord) record.offset = tagStart;
      if (tag.name == "EOR") {
        file.records.push_back(std::move(record));
        record = AdifRecord{};
        inRecord = false;
        position = tag.dataStart;
        continue;
      }
      if (tag.name == "EOH") {
        // Header fields given without header text: what came before was the header.
        if (!file.records.empty()) {
          error_ = "<EOH> after the first record";
          return Refuse(file, file.records.size() + 1, tagStart);
        }
        record = AdifRecord{};
        inRecord = false;
        position = tag.dataStart;
        continue;
      }
      if (!tag.hasLength) {
        error_ = "field <" + tag.name + "> has no length";
        return Refuse(file, file.records.size() + 1, tagStart);
      }
      if (tag.length > text_.size() - tag.dataStart) {
        error_ = "field " + tag.name + " runs past the end of the file";
        return Refuse(file, file.records.size() + 1, tagStart);
      }
      record.fields.push_back({tag.name, std::string(text_.substr(tag.dataStart, tag.length))});
      inRecord = true;
      position = tag.dataStart + tag.length;
    }
    if (inRecord) {
      error_ = "the last record is not ended by <EOR>";
      return Refuse(file, file.records.size() + 1, record.offset);
    }
    return file;
  }

 private:
  // Header text is free text: the header ends at the first <EOH> tag.
  std::size_t SkipHeader() {
    std::size_t position = 0;
    while ((position = text_.find('<', position)) != std::string_view::npos) {
      std::size_t after = position;
      Tag tag;
      if (ReadTag(after, tag)) {
        if (tag.name == "EOH") return tag.dataStart;
        if (tag.hasLength && tag.length <= text_.size() - tag.dataStart) {
          after = tag.dataStart + tag.length;  // a header field's data may hold '<'
        }
        position = after;
      } else {
        ++position;
      }
    }
    // No <EOH>: the text before the first tag was no header, just text between fields.
    return 0;
  }

  // Reads <NAME[:LENGTH[:TYPE]]> at position; position moves past it.
  bool ReadTag(std::size_t& position, Tag& tag) {
    std::size_t i = position + 1;
    const std::size_t nameStart = i;
    while (i < text_.size() && IsNameChar(text_[i])) ++i;
    if (i == nameStart) return Fail("a tag without a name");
    tag.name = Upper(text_.substr(nameStart, i - nameStart));
    if (i < text_.size() && text_[i] == ':') {
      ++i;
      const std::size_t digits = i;
      std::size_t length = 0;
      while (i < text_.size() && IsDigit(text_[i])) {
        // No file holds more bytes than this; a longer figure is simply too long.
        if (length > text_.size()) return Fail("field " + tag.name + " runs past the end of the file");
        length = length * 10 + static_cast<std::size_t>(text_[i] - '0');
        ++i;
      }
      if (i == digits) return Fail("field " + tag.name + " has no length");
      tag.hasLength = true;
      tag.length = length;
      if (i < text_.size() && text_[i] == ':') {
        ++i;
        while (i < text_.size() && IsNameChar(text_[i])) ++i;
      }
    }
    if (i >= text_.size()) return Fail("the file ends inside a tag");
    if (text_[i] != '>') return Fail("a malformed tag <" + tag.name);
    tag.dataStart = i + 1;
    position = tag.dataStart;
    return true;
  }

  bool Fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  AdifFile& Refuse(AdifFile& file, std::size_t record, std::size_t offset) {
    file.records.clear();
    file.error = AdifError{record, offset, error_};
    return file;
  }

  std::string_view text_;
  std::string error_;
};

}  // namespace

std::optional<std::string_view> AdifRecord::Get(std::string_view upperName) const {
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (it->name == upperName) return it->data;
  }
  return std::nullopt;
}

AdifFile ReadAdif(std::string_view text) { return Reader(text).Read(); }

}  // namespace countylog
