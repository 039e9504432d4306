// ADIF's tagged text form (.adi): fields <NAME:LENGTH[:TYPE]>DATA, records ended by <EOR>.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace countylog {

struct AdifField {
  std::string name;  // upper case
  std::string data;  // exactly LENGTH bytes
};

struct AdifRecord {
  std::vector<AdifField> fields;
  std::size_t offset = 0;  // of its first tag
  // The data of a field by upper-case name; the last one when it is given twice.
  std::optional<std::string_view> Get(std::string_view upperName) const;
};

struct AdifError {
  std::size_t record = 0;  // 1-based: the record being read
  std::size_t offset = 0;  // byte offset in the file
  std::string message;
};

struct AdifFile {
  std::vector<AdifRecord> records;
  std::optional<AdifError> error;  // the file was refused: no record of it may be used
};

// Names are case-insensitive; lengths count bytes; text between fields is skipped; a header
// (anything before <EOH>) is optional. A malformed tag, data running past the end or fields
// after the last <EOR> refuse the file.
AdifFile ReadAdif(std::string_view text);

}  // namespace countylog
