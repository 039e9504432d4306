#include "commands/list.h"

#include "commands/adif/adif_band.h"
#include "commands/record_text.h"

namespace countylog {

namespace {

// Pads by what the terminal shows: a UTF-8 glyph takes one column.
void AppendPadded(std::string& out, const std::string& shown, std::size_t width) {
  std::size_t columns = 0;
  for (const char c : shown) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  out += shown;
  if (columns < width) out.append(width - columns, ' ');
}

void AppendRight(std::string& out, const std::string& text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

}  // namespace

void FormatList(std::span<const CountyRecord> records, const std::vector<std::int16_t>& order,
                ListFormat format, const TextForm& form, OutputBuffer& buffer) {
  std::string& out = buffer.Text();
  if (format == ListFormat::Csv) {
    out += "number,county,callsign,city,band,mode\r\n";
    for (const std::int16_t number : order) {
      const CountyRecord& r = records[static_cast<std::size_t>(number - 1)];
      out += std::to_string(number);
      for (const std::string& cell : {CsvField(Trimmed(r.county), form), CsvField(Trimmed(r.callsign), form),
                                      CsvField(Trimmed(r.city), form)}) {
        out += ',';
        out += cell;
      }
      out += ',';
      out += std::to_string(r.Band());
      out += ',';
      out += CsvField(Trimmed(r.mode), form);
      out += "\r\n";
      buffer.RecordDone();
    }
    return;
  }
  // 76 columns: number, county 25, callsign 8, city 20, band, mode.
  out += "    #  County                     Call      City                    Band  Mode\n";
  for (const std::int16_t number : order) {
    const CountyRecord& r = records[static_cast<std::size_t>(number - 1)];
    const std::size_t start = out.size();
    AppendRight(out, std::to_string(number), 5);
    out += "  ";
    AppendPadded(out, Shown(Trimmed(r.county), form.charset), 25);
    out += "  ";
    AppendPadded(out, Shown(Trimmed(r.callsign), form.charset), 8);
    out += "  ";
    AppendPadded(out, Shown(Trimmed(r.city), form.charset), 20);
    out += "  ";
    AppendRight(out, ShownBand(r.Band()), 6);
    out += "  ";
    out += Shown(Trimmed(r.mode), form.charset);
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out += '\n';
    buffer.RecordDone();
  }
}

}  // namespace countylog
