// Record text as its reader takes it: CSV cells a spreadsheet cannot run, and code page 437
// letters in UTF-8 only for a UTF-8 locale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A cell that begins with =, +, - or @ goes out with a ' before it, quoted as any cell is; --raw
// writes it as stored. Every command that writes CSV.
TEST(CsvCells, AFormulaNeverReachesASpreadsheet) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT",
             Record("=HYPERLINK(\"x\")-MS", "+1555", "-2+3", 40, "@SU") +
                 Record("@SUM(A1)-FL", "=1+2,3", "a=b", 20, "-CW") +
                 Record("JACKSON-MS", "W5XYZ", "JACKSON", -5, "SSB"));
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> guarded;  // each a run of the output
    std::vector<std::string> raw;
  } cases[] = {
      {{"export", "--format", "csv"},
       {"\"'=HYPERLINK(\"\"x\"\")-MS\",'+1555,'-2+3,40,'@SU,,,unmatched\r\n",
        "'@SUM(A1)-FL,\"'=1+2,3\",a=b,20,'-CW,,,unmatched\r\n", "JACKSON-MS,W5XYZ,JACKSON,-5,SSB,"},
       {"\"=HYPERLINK(\"\"x\"\")-MS\",+1555,-2+3,40,@SU,,,unmatched\r\n",
        "@SUM(A1)-FL,\"=1+2,3\",a=b,20,-CW,,,unmatched\r\n"}},
      {{"list", "--format", "csv"},
       {"1,\"'=HYPERLINK(\"\"x\"\")-MS\",'+1555,'-2+3,40,'@SU\r\n",
        "2,'@SUM(A1)-FL,\"'=1+2,3\",a=b,20,'-CW\r\n", "3,JACKSON-MS,W5XYZ,JACKSON,-5,SSB\r\n"},
       {"1,\"=HYPERLINK(\"\"x\"\")-MS\",+1555,-2+3,40,@SU\r\n",
        "2,@SUM(A1)-FL,\"=1+2,3\",a=b,20,-CW\r\n"}},
      {{"progress", "--format", "csv"},
       {"unmatched,,\"'=HYPERLINK(\"\"x\"\")-MS\",,,1,", "unmatched,,'@SUM(A1)-FL,,,1,"},
       {"unmatched,,\"=HYPERLINK(\"\"x\"\")-MS\",,,1,", "unmatched,,@SUM(A1)-FL,,,1,"}},
  };
  for (const auto& c : cases) {
    const CommandResult guarded = RunCommand(dir.Path(), c.arguments);
    ASSERT_EQ(guarded.status, 0) << c.arguments[0] << ": " << guarded.err;
    for (const std::string& run : c.guarded) EXPECT_TRUE(Contains(guarded.out, run)) << run << "\n" << guarded.out;
    std::vector<std::string> rawArguments = c.arguments;
    rawArguments.push_back("--raw");
    const CommandResult raw = RunCommand(dir.Path(), rawArguments);
    ASSERT_EQ(raw.status, 0) << c.arguments[0] << ": " << raw.err;
    for (const std::string& run : c.raw) EXPECT_TRUE(Contains(raw.out, run)) << run << "\n" << raw.out;
    EXPECT_FALSE(Contains(raw.out, "'")) << raw.out;
  }
  // --raw is for CSV: the text forms are the same with it.
  EXPECT_EQ(RunCommand(dir.Path(), {"list", "--raw"}).out, RunCommand(dir.Path(), {"list"}).out);
  // The -o file the same as standard output.
  ASSERT_EQ(RunCommand(dir.Path(), {"export", "--format", "csv", "-o", "out.csv"}).status, 0);
  EXPECT_EQ(ReadBytes(dir / "out.csv"), RunCommand(dir.Path(), {"export", "--format", "csv"}).out);
}

// The locale variables of this test process for one run (each test runs in its own process).
class Locale {
 public:
  Locale(std::optional<std::string> all, std::optional<std::string> ctype, std::optional<std::string> lang) {
    Set("LC_ALL", all);
    Set("LC_CTYPE", ctype);
    Set("LANG", lang);
  }
  ~Locale() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Code page 437 letters (é is 0x82, ░ is 0xB0, whose UTF-8 ends in 0x91, a C1 control to an
// 8-bit terminal) as UTF-8 only in a UTF-8 locale; in any other as \xHH, so that no byte above
// 0x7F reaches such a terminal, from any command, in results or diagnostics.
TEST(TerminalText, CodePageLettersAreUtf8OnlyForAUtf8Locale) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", Record("MONTR\x82" "AL-QC", "W5\xB0", "CAF\x82", 40, "SS\xFE"));
  WriteBytes(dir / "in.adi", "<CNTY:8>MS,Adams <CALL:10>K5\xC3\xA9" "ABCDEF <EOR>\n");
  const std::vector<std::vector<std::string>> commands{
      {"list"},     {"list", "--format", "csv"},       {"progress"},
      {"progress", "--format", "csv"}, {"progress", "--format", "json"}, {"export", "--format", "csv"},
      {"import", "--dry-run", "in.adi"}, {"list", "--sort", "caf\xC3\xA9"}};
  const struct {
    const char* name;
    std::optional<std::string> all, ctype, lang;
    bool utf8;
  } locales[] = {
      {"LC_ALL=C.UTF-8", "C.UTF-8", std::nullopt, std::nullopt, true},
      {"LANG=C.UTF-8", std::nullopt, std::nullopt, "C.UTF-8", true},
      {"LC_CTYPE=C.utf8 over LANG=C", std::nullopt, "C.utf8", "C", true},
      {"LC_ALL=C", "C", std::nullopt, "C.UTF-8", false},
      {"LC_ALL=POSIX", "POSIX", std::nullopt, std::nullopt, false},
      {"no locale at all", std::nullopt, std::nullopt, std::nullopt, false},
      {"LC_CTYPE=C over LANG=C.UTF-8", std::nullopt, "C", "C.UTF-8", false},
      {"a locale not installed", "xx_YY.UTF-8", std::nullopt, std::nullopt, false},
  };
  for (const auto& l : locales) {
    std::vector<CommandResult> results;
    {
      Locale locale(l.all, l.ctype, l.lang);
      for (const auto& arguments : commands) results.push_back(RunCommand(dir.Path(), arguments));
    }
    std::string all;
    for (const CommandResult& r : results) all += r.out + r.err;
    bool high = false;
    for (const char c : all) high = high || static_cast<unsigned char>(c) >= 0x80;
    EXPECT_EQ(high, l.utf8) << l.name;
    const std::string& list = results[0].out;
    const std::string& json = results[4].out;
    if (l.utf8) {
      EXPECT_TRUE(Contains(list, "MONTR\xC3\xA9" "AL-QC")) << l.name << "\n" << list;
      EXPECT_TRUE(Contains(list, "W5\xE2\x96\x91")) << l.name;
      EXPECT_TRUE(Contains(list, "SS\xE2\x96\xA0\n")) << l.name;  // 254, the last letter
      EXPECT_TRUE(Contains(json, "\"MONTR\xC3\xA9" "AL-QC\"")) << l.name << "\n" << json;
      EXPECT_TRUE(Contains(results[6].err, "K5\xC3\xA9" "ABCD")) << l.name << "\n" << results[6].err;
    } else {
      EXPECT_TRUE(Contains(list, "MONTR\\x82AL-QC")) << l.name << "\n" << list;
      EXPECT_TRUE(Contains(list, "W5\\xB0")) << l.name;
      EXPECT_TRUE(Contains(list, "SS\\xFE\n")) << l.name;
      EXPECT_TRUE(Contains(results[1].out, "1,MONTR\\x82AL-QC,W5\\xB0,CAF\\x82,40,SS\\xFE")) << l.name;
      // JSON takes no \x: the letter itself as JSON's own escape.
      EXPECT_TRUE(Contains(json, "\"MONTR\\u00E9AL-QC\"")) << l.name << "\n" << json;
      EXPECT_TRUE(Contains(results[6].err, "K5\\x82ABCD")) << l.name << "\n" << results[6].err;
      EXPECT_TRUE(Contains(results[7].err, "'caf\\xC3\\xA9'")) << l.name << "\n" << results[7].err;
    }
    // The columns of the list stay in place either way.
    EXPECT_TRUE(Contains(list, l.utf8 ? "W5\xE2\x96\x91       CAF" : "W5\\xB0    CAF")) << l.name << "\n" << list;
  }
}

}  // namespace
}  // namespace countylog::testing
