// The ADIF reader on arbitrary files: it stays inside the text, refuses or reads whole, and
// what it reads, written out again, reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const countylog::AdifFile file = countylog::ReadAdif(text);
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
