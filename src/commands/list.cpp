#include "commands/list.h"

#include <charconv>
#include <optional>
#include <span>
#include <string_view>

#include "commands/adif/adif_band.h"
#include "commands/record_text.h"

namespace countylog {

namespace {

// The most a record's line takes: its fields shown (at most four bytes for each stored one),
// quoted as CSV cells, with the number, band, padding and separators.
constexpr std::size_t kLineMost = 1024;

// Pads by what the terminal shows: a UTF-8 glyph takes one column.
void AddPadded(TextCursor& out, std::string_view shown, std::size_t width) {
  std::size_t columns = 0;
  for (const char c : shown) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  }
  out.Add(shown);
  for (; columns < width; ++columns) out.Add(' ');
}

// A field as the terminal shows it, padded to its column.
void AddShown(TextCursor& out, std::string_view bytes, Charset charset, std::size_t width) {
  if (IsPlainText(bytes)) {
    AddPadded(out, bytes, width);
  } else {
    AddPadded(out, Shown(bytes, charset), width);
  }
}

void AddRight(TextCursor& out, std::string_view text, std::size_t width) {
  for (std::size_t n = text.size(); n < width; ++n) out.Add(' ');
  out.Add(text);
}

void AddCsvField(TextCursor& out, std::string_view bytes, const TextForm& form) {
  if (IsPlainCsvField(bytes, form)) {
    out.Add(bytes);
  } else {
    out.Add(CsvField(bytes, form));
  }
}

}  // namespace

void FormatList(std::span<const CountyRecord> records, const std::vector<std::int16_t>& order,
                ListFormat format, const TextForm& form, OutputBuffer& buffer) {
  char digits[8];
  const auto number = [&](std::int16_t n) {
    return std::string_view(digits, static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
  };
  if (format == ListFormat::Csv) {
    buffer.Text() += "number,county,callsign,city,band,mode\r\n";
    for (const std::int16_t n : order) {
      const CountyRecord& r = records[static_cast<std::size_t>(n - 1)];
      TextCursor out{buffer.Room(kLineMost)};
      out.Add(number(n));
      for (const std::span<const char> field : {std::span<const char>(r.county), std::span<const char>(r.callsign),
                                                std::span<const char>(r.city)}) {
        out.Add(',');
        AddCsvField(out, TrimmedView(field), form);
      }
      out.Add(',');
      out.Number(r.Band());
      out.Add(',');
      AddCsvField(out, TrimmedView(r.mode), form);
      out.Add("\r\n");
      buffer.RecordDone(out.at);
    }
    return;
  }
  // 76 columns: number, county 25, callsign 8, city 20, band, mode.
  buffer.Text() += "    #  County                     Call      City                    Band  Mode\n";
  // A band is shown as the one before it most often is.
  std::optional<std::int16_t> lastBand;
  std::string band;
  for (const std::int16_t n : order) {
    const CountyRecord& r = records[static_cast<std::size_t>(n - 1)];
    char* const start = buffer.Room(kLineMost);
    TextCursor out{start};
    AddRight(out, number(n), 5);
    out.Add("  ");
    AddShown(out, TrimmedView(r.county), form.charset, 25);
    out.Add("  ");
    AddShown(out, TrimmedView(r.callsign), form.charset, 8);
    out.Add("  ");
    AddShown(out, TrimmedView(r.city), form.charset, 20);
    out.Add("  ");
    if (lastBand != r.Band()) {
      lastBand = r.Band();
      band = ShownBand(*lastBand);
    }
    AddRight(out, band, 6);
    out.Add("  ");
    AddShown(out, TrimmedView(r.mode), form.charset, 0);
    while (out.at > start && out.at[-1] == ' ') --out.at;
    out.Add('\n');
    buffer.RecordDone(out.at);
  }
}

}  // namespace countylog
