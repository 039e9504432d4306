// `countylog list`: the records, numbered, in file order or in the index's order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "commands/output_file.h"
#include "commands/record_text.h"
#include "log/county_record.h"

namespace countylog {

enum class ListFormat { Text, Csv };

// order: record numbers (1-based) in the order to list them.
// Writes into the buffer, record by record; the caller finishes it.
void FormatList(std::span<const CountyRecord> records, const std::vector<std::int16_t>& order,
                ListFormat format, const TextForm& form, OutputBuffer& out);

}  // namespace countylog
