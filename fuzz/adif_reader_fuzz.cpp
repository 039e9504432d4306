// The ADIF reader on arbitrary files: it stays inside the text, refuses or reads whole, and
// what it reads, written out again, reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "commands/adif/adif_reader.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "adif_reader_fuzz: %s\n", what);
    std::abort();
  }
}

std::string Written(const countylog::AdifFile& file) {
  std::string out = "header text\n<EOH>\n";
  for (const countylog::AdifRecord& record : file.records) {
    for (const countylog::AdifField& field : record.fields) {
      out += "<" + field.name + ":" + std::to_string(field.data.size()) + ">" + field.data + " ";
    }
    out += "<EOR>\n";
  }
  return out;
}

// The text in pieces of a few bytes, as a pipe may give it.
class Pieces final : public countylog::AdifInput {
 public:
  Pieces(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  ssize_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, text_.size()});
    std::memcpy(buffer, text_.data(), n);
    text_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }

 private:
  std::string_view text_;
  std::size_t piece_;
};

// Read in pieces, the file is what it is read whole: the same records, or the same refusal.
void CheckPieces(std::string_view text, std::size_t piece, const countylog::AdifFile& file) {
  Pieces input(text, piece);
  countylog::AdifReader reader(input);
  countylog::AdifRecord record;
  std::vector<countylog::AdifRecord> records;  // since the header, if there is one
  for (;;) {
    const countylog::AdifStep step = reader.Next(record);
    if (step == countylog::AdifStep::Record) {
      records.push_back(record);
      continue;
    }
    if (step == countylog::AdifStep::HeaderEnded) {
      records.clear();
      continue;
    }
    if (step == countylog::AdifStep::Refused) {
      Check(file.error && file.error->offset == reader.Error().offset &&
                file.error->record == reader.Error().record &&
                file.error->message == reader.Error().message,
            "pieces: another refusal");
      return;
    }
    Check(step == countylog::AdifStep::End, "pieces: input failed");
    Check(!file.error && records.size() == file.records.size(), "pieces: another end");
    Check(reader.CharacterLengths() == file.characterLengths, "pieces: character lengths");
    for (std::size_t i = 0; i < records.size(); ++i) {
      const auto& a = file.records[i].fields;
      const auto& b = records[i].fields;
      Check(a.size() == b.size() && file.records[i].offset == records[i].offset, "pieces: record");
      for (std::size_t j = 0; j < a.size(); ++j) {
        Check(a[j].name == b[j].name && a[j].data == b[j].data, "pieces: field");
      }
    }
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const countylog::AdifFile file = countylog::ReadAdif(text);
  CheckPieces(text, 3, file);
  // Pieces long enough to hold whole fields, cut wherever the text's first byte says.
  if (size > 0) CheckPieces(text, 4 + data[0] % 60, file);
  if (file.error) {
    Check(file.records.empty(), "a refused file kept records");
    Check(file.error->offset <= size, "error offset beyond the file");
    Check(file.error->record >= 1, "error record number");
    Check(!file.error->message.empty(), "error without a message");
    return 0;
  }
  std::size_t last = 0;
  for (const countylog::AdifRecord& record : file.records) {
    Check(record.offset < size && record.offset >= last, "record offsets");
    last = record.offset;
    for (const countylog::AdifField& field : record.fields) {
      Check(!field.name.empty() && field.data.size() <= size, "field");
      for (const char c : field.name) Check(!(c >= 'a' && c <= 'z'), "name not upper case");
    }
  }
  // Written again with a header, the same records read back.
  const countylog::AdifFile again = countylog::ReadAdif(Written(file));
  Check(!again.error, "the reader's own output refused");
  Check(again.records.size() == file.records.size(), "record count changed");
  for (std::size_t i = 0; i < file.records.size(); ++i) {
    const auto& a = file.records[i].fields;
    const auto& b = again.records[i].fields;
    Check(a.size() == b.size(), "field count changed");
    for (std::size_t j = 0; j < a.size(); ++j) {
      Check(a[j].name == b[j].name && a[j].data == b[j].data, "field changed");
    }
  }
  return 0;
}
