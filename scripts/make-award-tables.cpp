// Writes the award's tables as a source of the program: the shipped county and adjacency lists
// read with the program's own readers, the list's tables as the parse made them (their names as
// places in its text) and the adjacency's rows in the form the program reads, read back and
// compared before the source is kept.
//   countylog_make_tables COUNTIES.tsv ADJACENCY.tsv OUT.cpp
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "build_step.h"
#include "commands/award/adjacency.h"
#include "commands/award/award_tables.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/commands.h"
#include "commands/data_file.h"
#include "log/system_calls.h"

namespace countylog {
namespace {

// Bytes as a C++ string literal, in lines.
std::string Literal(std::string_view bytes) {
  // Other bytes become exactly three octal digits, where C++ ends such an escape: byte 0xC3 before
  // a "1" gives \3031, still two characters. A hexadecimal escape would swallow the digits after
  // it.
  std::string out = "\"";
  std::size_t line = 0;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    }
    // Counts bytes of the input, not characters written, and breaks after a whole byte, so no
    // escape is split. The compiler joins the neighbouring literals again.
    if (++line % 96 == 0) out += "\"\n\"";
  }
  return out + "\"";
}

// Pieces one after another (appended, never added: GCC 12 warns falsely of the additions).
std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (const std::string_view piece : pieces) out.append(piece);
  return out;
}

template <typename Each>
std::string Array(const std::string& type, const std::string& name, std::size_t count, Each&& each) {
  // One element more than used, so that no array is empty.
  std::string out = Cat({"constexpr ", type, " ", name, "[] = {\n"});
  // each is called only for indexes below count; the extra last element is {}. Whoever uses the
  // array must therefore be given the count, as its own size is one too many.
  for (std::size_t i = 0; i <= count; ++i) {
    out += i < count ? each(i) : std::string("{}");
    out += ",\n";
  }
  return out + "};\n";
}

// The u keeps large values unsigned, and lets the caller add ll to make a ull constant, as the
// identity does.
std::string Number(std::uint64_t number) { return std::to_string(number) + "u"; }

// The list's tables as a source of the program: every view an offset into the list's text.
std::string ListSource(const CountyList& list) {
  const std::optional<CountyList::Tables> tables = list.TablesOf();
  if (!tables) throw CommandFailure("the county list has codes other than two capitals: no tables");
  const CountyList::Tables& t = *tables;
  // Works by address, not by content: the view must lie in the very buffer of t.text, and a name 7
  // bytes long at offset 12 becomes T(12u, 7u). An equal name held elsewhere is refused, since it
  // has no offset.
  const auto at = [&](std::string_view view) {
    if (view.data() < t.text.data() || view.data() + view.size() > t.text.data() + t.text.size()) {
      throw CommandFailure("a name of the list outside its text");
    }
    return Cat({"T(", Number(static_cast<std::size_t>(view.data() - t.text.data())), ", ", Number(view.size()), ")"});
  };
  std::string out = Cat({"#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n"
                         "#include \"commands/award/county_list.h\"\n\n"
                         "namespace {\n"
                         "using countylog::Aliases;\nusing countylog::CountyList;\nusing countylog::ListName;\n"
                         "using countylog::NonTarget;\n"
                         "constexpr char kText[] = ",
                         Literal(t.text),
                         ";\nconstexpr ListName T(std::size_t at, std::size_t size) { return std::string_view(kText + at, size); }\n"});
  out += Array("CountyList::CountyRow", "kCountyRows", t.countyRows.size(), [&](std::size_t i) {
    const CountyList::CountyRow& row = t.countyRows[i];
    return Cat({"{", Number(row.name), ", ", Number(row.nameSize), ", ", Number(row.firstAlias), "}"});
  });
  out += Array("ListName", "kAliases", t.aliases.size(), [&](std::size_t i) { return at(t.aliases[i]); });
  // The aliases of all places go into one array, and each place keeps where its own begin: places
  // with 2, 0 and 1 aliases start at 0, 2 and 2. That array must be written before kPlaces, which
  // points into it.
  std::vector<ListName> placeAliases;
  std::vector<std::size_t> firstPlaceAlias;
  for (const NonTarget& place : t.nonTargets) {
    firstPlaceAlias.push_back(placeAliases.size());
    placeAliases.insert(placeAliases.end(), place.aliases.begin(), place.aliases.end());
  }
  out += Array("ListName", "kPlaceAliases", placeAliases.size(), [&](std::size_t i) { return at(placeAliases[i]); });
  out += Array("NonTarget", "kPlaces", t.nonTargets.size(), [&](std::size_t i) {
    const NonTarget& place = t.nonTargets[i];
    return Cat({"{", at(place.state), ", ", at(place.name), ", ", at(place.kind), ", Aliases(kPlaceAliases + ",
                Number(firstPlaceAlias[i]), ", ", Number(place.aliases.size()), ")}"});
  });
  out += Array("ListName", "kStates", t.states.size(), [&](std::size_t i) { return at(t.states[i]); });
  // Written with to_string because the elements are int: Number takes an unsigned value and would
  // lose a sign.
  out += Array("int", "kCodes", t.capitalCodes.size(), [&](std::size_t i) { return std::to_string(t.capitalCodes[i]); });
  out += Cat({"constexpr char kKeyText[] = ", Literal(t.keyText), ";\n"});
  out += Array("std::uint32_t", "kKeyStart", t.keyStart.size(), [&](std::size_t i) { return Number(t.keyStart[i]); });
  out += Array("CountyList::Entry", "kEntries", t.entries.size(), [&](std::size_t i) {
    const CountyList::Entry& entry = t.entries[i];
    return Cat({"{", entry.nonTarget ? "true" : "false", ", ", Number(entry.index), ", ", std::to_string(entry.alias), "}"});
  });
  out += Array("std::uint32_t", "kSlots", t.slots.size(), [&](std::size_t i) { return Number(t.slots[i]); });
  // Pairs an array with its true count, which leaves the extra element out of sight.
  const auto span = [](std::string_view name, std::size_t size) { return Cat({"    {", name, ", ", Number(size), "},\n"}); };
  // A const at namespace scope is private to its source unless declared extern first, so the
  // declaration is needed for linking. constinit makes the compiler refuse tables that would need
  // code at start-up. The values go by position and must keep the order of the members of Tables.
  out += Cat({"}  // namespace\n\n"
              "extern \"C\" {\n"
              "extern const CountyList::Tables countylog_built_county_list;\n"
              "constinit const CountyList::Tables countylog_built_county_list{\n"
              "    {",
              Number(t.identity.size), "ll, ", Number(t.identity.hash), "ll},\n"
              "    std::string_view(kText, ", Number(t.text.size()), "),\n",
              span("kCountyRows", t.countyRows.size()), span("kAliases", t.aliases.size()),
              span("kPlaces", t.nonTargets.size()), span("kStates", t.states.size()),
              span("kCodes", t.capitalCodes.size()),
              "    std::string_view(kKeyText, ", Number(t.keyText.size()), "),\n",
              span("kKeyStart", t.keyStart.size()), span("kEntries", t.entries.size()),
              span("kSlots", t.slots.size()), "};\n}\n\n"});
  return out;
}

constexpr DataFileKind kAdjacencyFile{"the county adjacency list", "is", 8 << 20};

int Make(const std::string& listPath, const std::string& adjacencyPath, const std::string& out) {
  PosixSystemCalls system;
  const CountyList list = CountyList::LoadFile(system, listPath);
  // Read here for the raw bytes that the identity is taken from; the rows come from LoadFile,
  // which is given the same path.
  const DataFile adjacencyFile = ReadDataFile(system, {adjacencyPath}, kAdjacencyFile);
  const Adjacency adjacency = Adjacency::LoadFile(adjacencyPath, list);
  const TablesSources sources{list.TextIdentity(), IdentityOf(adjacencyFile.bytes)};
  const std::vector<std::uint32_t> words = AwardTablesWords(EncodeAwardTables(sources, adjacency));
  const std::optional<Adjacency> read = AdjacencyOfTables(words, sources, list);
  // The comparison is between encoded forms, and a read that gives nothing fails as well. It comes
  // before any output, so a failure leaves an existing OUT.cpp as it was.
  if (!read || read->Encoded() != adjacency.Encoded()) {
    throw CommandFailure(out + ": the adjacency read back is not the list's");
  }
  // ListSource goes first because it brings the include that the declarations after it rely on.
  // The extern lines give the const array and its count external linkage.
  std::string bytes =
      "// Made by countylog_make_tables from " + listPath + " and " + adjacencyPath + ".\n" + ListSource(list) +
      "extern \"C\" {\nextern const std::uint32_t countylog_award_tables[];\n"
      "extern const std::size_t countylog_award_tables_words;\n"
      "const std::uint32_t countylog_award_tables[] = {";
  // The longest piece is a line break, 0x, eight digits and a comma: 12 characters and the closing
  // zero, within the 16.
  char word[16];
  // Twelve words to a line, the break coming before words 0, 12, 24 and so on. The comma after the
  // last word is allowed in an initialiser.
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::snprintf(word, sizeof word, "%s0x%x,", i % 12 == 0 ? "\n" : "", words[i]);
    bytes += word;
  }
  bytes += "\n};\nconst std::size_t countylog_award_tables_words = " + std::to_string(words.size()) + ";\n}\n";
  return KeepMadeFile(out, bytes);
}

}  // namespace
}  // namespace countylog

int main(int argc, char** argv) {
  // Make runs only with exactly three operands; a standard exception from it is printed and
  // becomes status 1.
  return countylog::RunBuildStep(argc, argv, "COUNTIES.tsv ADJACENCY.tsv OUT.cpp", countylog::Make);
}
