#include "commands/list.h"

#include "commands/adif/adif_band.h"
#include "commands/record_text.h"

namespace countylog {

namespace {

// Pads by what the terminal shows: a UTF-8 glyph takes one column.
std::string Padded(const std::string& shown, std::size_t width) {
  std::size_t columns = 0;
  for (const char c : shown) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  return columns < width ? shown + std::string(width - columns, ' ') : shown;
}

std::string Right(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::string FormatList(const std::vector<CountyRecord>& records,
                       const std::vector<std::int16_t>& order, ListFormat format,
                       const TextForm& form) {
  std::string out;
  if (format == ListFormat::Csv) {
    out = "number,county,callsign,city,band,mode\r\n";
    for (const std::int16_t number : order) {
      const CountyRecord& r = records[static_cast<std::size_t>(number - 1)];
      out += std::to_string(number) + ',' + CsvField(Trimmed(r.county), form) + ',' +
             CsvField(Trimmed(r.callsign), form) + ',' + CsvField(Trimmed(r.city), form) + ',' +
             std::to_string(r.Band()) + ',' + CsvField(Trimmed(r.mode), form) + "\r\n";
    }
    return out;
  }
  // 76 columns: number, county 25, callsign 8, city 20, band, mode.
  out = "    #  County                     Call      City                    Band  Mode\n";
  for (const std::int16_t number : order) {
    const CountyRecord& r = records[static_cast<std::size_t>(number - 1)];
    std::string line = Right(std::to_string(number), 5) + "  " +
                       Padded(Shown(Trimmed(r.county), form.charset), 25) + "  " +
                       Padded(Shown(Trimmed(r.callsign), form.charset), 8) + "  " +
                       Padded(Shown(Trimmed(r.city), form.charset), 20) + "  " +
                       Right(ShownBand(r.Band()), 6) + "  " + Shown(Trimmed(r.mode), form.charset);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace countylog
