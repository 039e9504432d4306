// `countylog fix` and COU.FIX beside the log: what the counting commands read through it, the
// refusals, hand-edited lines, and the file replaced whole under the log's lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "command_run.h"
#include "log_bytes.h"

namespace countylog::testing {
namespace {

// Four records, three texts: JAKSON-MS twice, a misspelling no county matches; HINDS-MS, which
// needs no correction; and one with the code page byte A4, the letter the tests type in UTF-8 as
// C3 B1. The literal is split after \xA4 because the A that follows would be read as another hex
// digit.
std::string MsLog() {
  return Record("JAKSON-MS", "W5A", "", 40, "SSB") + Record("JAKSON-MS", "W5B", "", 20, "CW") +
         Record("HINDS-MS", "W5C", "", 20, "CW") + Record("DO\xA4" "A ANA-NM", "K5D", "", 20, "CW");
}

// The steps share one directory and build on each other: each expects the COU.FIX that the ones
// before it left.
TEST(Fix, ACorrectionIsReadByProgressMapAndExportAndTheLogStaysAsItWas) {
  TempDirectory dir;
  const std::string log = MsLog();
  WriteBytes(dir / "COU.DAT", log);
  // Shows that progress names the misspelling while there is no correction; without this, its
  // absence further down would prove nothing.
  const CommandResult before = RunCommand(dir.Path(), {"progress", "--state", "MS"});
  ASSERT_NE(before.out.find("JAKSON-MS"), std::string::npos) << before.out;

  const CommandResult fixed = RunCommand(dir.Path(), {"fix", "JAKSON-MS", "jackson-ms"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.out, "JAKSON-MS now counts as Jackson, MS (2 records hold it).\n");
  // The file keeps the county as it was typed, in lower case, while the message above gives the
  // list's own form.
  EXPECT_EQ(ReadBytes(dir / "COU.FIX"), "JAKSON-MS\tjackson-ms\n");

  const CommandResult progress = RunCommand(dir.Path(), {"progress", "--state", "MS", "--format", "csv"});
  EXPECT_EQ(progress.status, 0) << progress.err;
  EXPECT_EQ(progress.out.find("JAKSON"), std::string::npos) << progress.out;
  // Two counties worked of Mississippi's 82: Hinds, and Jackson once for both JAKSON-MS records.
  // The fourth record is New Mexico's.
  EXPECT_NE(progress.out.find("state,MS,,2,82,"), std::string::npos) << progress.out;

  const CommandResult exported = RunCommand(dir.Path(), {"export"});
  EXPECT_NE(exported.out.find("<CALL:3>W5A <STATE:2>MS <CNTY:10>MS,Jackson <DXCC:3>291 "),
            std::string::npos)
      << exported.out;
  // The correction changes CNTY, yet the text the log holds still goes out in the program's own
  // field, 9 being its length.
  EXPECT_NE(exported.out.find("<APP_COUNTYLOG_COUNTY:9>JAKSON-MS "), std::string::npos);

  const CommandResult map = RunCommand(dir.Path(), {"map", "-o", "-"});
  EXPECT_NE(map.out.find("<title>Jackson, MS: worked, 2 records</title>"), std::string::npos);

  // A text typed as progress shows it: UTF-8 for the log's code page letters.
  const CommandResult accented = RunCommand(dir.Path(), {"fix", "DO\xC3\xB1" "A ANA-NM", "DONA ANA-NM"});
  EXPECT_EQ(accented.status, 0) << accented.err;
  // A new text is added after the entries already there, and it is saved as UTF-8, not as the
  // log's byte A4.
  EXPECT_EQ(ReadBytes(dir / "COU.FIX"), "JAKSON-MS\tjackson-ms\nDO\xC3\xB1" "A ANA-NM\tDONA ANA-NM\n");
  const CommandResult listed = RunCommand(dir.Path(), {"fix", "--list"});
  // Columns are padded by characters, not bytes: the text with the two-byte letter gets as many
  // spaces as DONA ANA-NM, which is equally wide on screen.
  EXPECT_EQ(listed.out,
            "JAKSON-MS                  jackson-ms                 Jackson, MS, 2 records\n"
            "DO\xC3\xB1" "A ANA-NM                DONA ANA-NM                Dona Ana, NM, 1 record\n");

  const CommandResult removed = RunCommand(dir.Path(), {"fix", "--remove", "JAKSON-MS"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(ReadBytes(dir / "COU.FIX"), "DO\xC3\xB1" "A ANA-NM\tDONA ANA-NM\n");
  // Compared only after two corrections and a removal, so a write to the log by any of them would
  // show.
  EXPECT_EQ(ReadBytes(dir / "COU.DAT"), log);
}

TEST(Fix, AnEntryThatCreditsNothingIsRefusedAndNothingIsSaved) {
  const struct {
    std::vector<std::string> arguments;
    // 2 where the arguments themselves are wrong (one missing, one too many, an empty text,
    // options that exclude each other), 1 where well-formed arguments are refused for what they
    // say.
    int status;
    // Only a part of the message, looked for anywhere in the error output.
    std::string err;
  } cases[] = {
      {{"fix", "JAKSON-MS", "JAKSONN-MS"}, 1, "JAKSONN-MS matches no county of the award's list"},
      {{"fix", "JAKSON-MS", "JACKSON"}, 1, "JACKSON matches no county of the award's list"},
      {{"fix", "JAKSON-MS", "FIRST JUDICIAL DISTRICT-AK"}, 1, "longer than the log's 25 characters"},
      {{"fix", "--remove", "HINDS-MS"}, 1, "no correction of HINDS-MS in COU.FIX"},
      {{"fix", "JAKSON-MS", "\xC3\x28"}, 1, "no UTF-8 of the log's characters"},
      {{"fix", "JAKSON\xE2\x82\xAC-MS", "JACKSON-MS"}, 1, "no UTF-8 of the log's characters"},
      {{"fix", "JAKSON-MS"}, 2, "a stored text and its county are needed"},
      {{"fix", "A", "B", "C"}, 2, "unexpected argument 'C'"},
      {{"fix", "--list", "A"}, 2, "unexpected argument 'A'"},
      {{"fix", "--list", "--remove", "A"}, 2, "--list and --remove are given together"},
      {{"fix", "  ", "JACKSON-MS"}, 2, "the stored text is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TempDirectory dir;
    WriteBytes(dir / "COU.DAT", MsLog());
    // JAKSON-MS already has an entry here, so a refused correction that still replaced or dropped
    // it would be seen, as would a lost comment line.
    WriteBytes(dir / "COU.FIX", "# mine\nJAKSON-MS\tJACKSON-MS\n");
    const CommandResult r = RunCommand(dir.Path(), c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(dir / "COU.FIX"), "# mine\nJAKSON-MS\tJACKSON-MS\n");
  }
  // A county that fills the field exactly is taken.
  TempDirectory full;
  WriteBytes(full / "COU.DAT", MsLog());
  // SAINT JOHN THE BAPTIST-LA is exactly 25 characters; FIRST JUDICIAL DISTRICT-AK above is 26 and
  // refused. No record holds ST JOHN-LA, which does not stop the correction.
  const CommandResult filled = RunCommand(full.Path(), {"fix", "ST JOHN-LA", "SAINT JOHN THE BAPTIST-LA"});
  EXPECT_EQ(filled.status, 0) << filled.err;
  EXPECT_EQ(ReadBytes(full / "COU.FIX"), "ST JOHN-LA\tSAINT JOHN THE BAPTIST-LA\n");

  // No log: nothing is made, and the message names where it looked.
  TempDirectory empty;
  const CommandResult none = RunCommand(empty.Path(), {"fix", "JAKSON-MS", "JACKSON-MS"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no log here: COU.DAT does not exist in " + empty.Path().string()),
            std::string::npos)
      << none.err;
  EXPECT_FALSE(std::filesystem::exists(empty / "COU.FIX"));
  EXPECT_FALSE(std::filesystem::exists(empty / "COU.DAT"));
}

TEST(Fix, HandEditedLinesAreKeptAndUnsoundOnesToldAndLeftOut) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", MsLog());
  const std::string file =
      "# corrections of my old log\r\n"
      "JAKSON-MS\tNOWHERE-MS\r\n"          // credits nothing
      "HINDS-MS JACKSON-MS\r\n"            // no tab
      "\r\n"
      "DO\xF1" "A ANA-NM\tDONA ANA-NM\r\n"  // Latin-1, no UTF-8
      "JAKSON-MS\tMADISON-MS\r\n";         // this one stands
  WriteBytes(dir / "COU.FIX", file);
  const CommandResult progress = RunCommand(dir.Path(), {"progress", "--state", "MS", "--format", "csv"});
  EXPECT_EQ(progress.status, 0);
  EXPECT_TRUE(progress.err.starts_with(
      "countylog progress: COU.FIX line 2: NOWHERE-MS matches no county of the award's list "
      "(nearest: NOXUBEE-MS"))
      << progress.err;
  EXPECT_TRUE(progress.err.ends_with(
      "; line left out\n"
      "countylog progress: COU.FIX line 3: no tab between the stored text and its county; "
      "line left out\n"
      "countylog progress: COU.FIX line 5: text that is no UTF-8 of the log's characters; "
      "line left out\n"))
      << progress.err;
  EXPECT_NE(progress.out.find("state,MS,,2,82,"), std::string::npos) << progress.out;  // Hinds, Madison

  // fix rewrites its own entry and keeps every other line as it stood.
  const CommandResult fixed = RunCommand(dir.Path(), {"fix", "JAKSON-MS", "JACKSON-MS"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  // The new entry takes the place of the first JAKSON-MS line and the second one goes, so one
  // entry is left for the text. Line ends become plain \n, while the unsound lines stay, even the
  // raw byte F1.
  EXPECT_EQ(ReadBytes(dir / "COU.FIX"),
            "# corrections of my old log\n"
            "JAKSON-MS\tJACKSON-MS\n"
            "HINDS-MS JACKSON-MS\n"
            "\n"
            "DO\xF1" "A ANA-NM\tDONA ANA-NM\n");
}

TEST(Fix, TheFileIsReplacedWholeUnderTheLogsLock) {
  TempDirectory dir;
  WriteBytes(dir / "COU.DAT", MsLog());
  WriteBytes(dir / "COU.FIX", "OLD-MS\tADAMS-MS\n");
  // Replaced, not written over: a second name of the old file keeps the old text.
  ASSERT_EQ(::link((dir / "COU.FIX").c_str(), (dir / "old").c_str()), 0);
  ASSERT_EQ(RunCommand(dir.Path(), {"fix", "JAKSON-MS", "JACKSON-MS"}).status, 0);
  EXPECT_EQ(ReadBytes(dir / "old"), "OLD-MS\tADAMS-MS\n");
  EXPECT_EQ(ReadBytes(dir / "COU.FIX"), "OLD-MS\tADAMS-MS\nJAKSON-MS\tJACKSON-MS\n");

  // Runs at once lose none of each other's entries.
  std::vector<std::thread> runs;
  for (int i = 0; i < 12; ++i) {
    // A run that read COU.FIX before it held the lock could replace the file with a copy lacking
    // another run's entry. The number is captured by value since the loop goes on changing it.
    runs.emplace_back([&dir, i] {
      RunCommand(dir.Path(), {"fix", "T" + std::to_string(i) + "-MS", "HINDS-MS"});
    });
  }
  for (std::thread& run : runs) run.join();
  const std::string all = ReadBytes(dir / "COU.FIX");
  // The runs finish in any order, so each entry is looked for by itself.
  for (int i = 0; i < 12; ++i) {
    EXPECT_NE(all.find("T" + std::to_string(i) + "-MS\tHINDS-MS\n"), std::string::npos) << i;
  }

  // A lock another run keeps: after its wait, nothing is written.
  const int fd = ::open((dir / "COU.DAT").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Zeroed, so start and length are 0, which locks the whole file; open file description locks
  // also require l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // This lock belongs to the open descriptor, not to the process, and holds until the close below.
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  // JAKSON-MS has an entry at this point, so only the lock can make the removal fail.
  const CommandResult held = RunCommand(dir.Path(), {"fix", "--remove", "JAKSON-MS"});
  ::close(fd);
  EXPECT_EQ(held.status, 1);
  EXPECT_NE(held.err.find("Permission denied"), std::string::npos) << held.err;
  EXPECT_EQ(ReadBytes(dir / "COU.FIX"), all);

  // A folder in its place is told, and the log is never the file written.
  TempDirectory folder;
  WriteBytes(folder / "COU.DAT", MsLog());
  std::filesystem::create_directory(folder / "COU.FIX");
  const CommandResult refused = RunCommand(folder.Path(), {"fix", "JAKSON-MS", "JACKSON-MS"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("COU.FIX"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadBytes(folder / "COU.DAT"), MsLog());
}

}  // namespace
}  // namespace countylog::testing
