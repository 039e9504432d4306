// The log's band figure against ADIF's bands: both ways, and a frequency's band.
#include "commands/adif/adif_band.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace countylog {
namespace {

TEST(AdifBand, EveryBandWithAFigureGoesBothWays) {
  const struct {
    const char* band;
    int figure;
  } cases[] = {{"2190m", 2190}, {"160m", 160}, {"40m", 40}, {"2m", 2}, {"1.25m", -125},
               {"70cm", -70},   {"33cm", -33}, {"23cm", -23}, {"13cm", -13}, {"9cm", -9},
               {"6cm", -6},     {"3cm", -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.band);
    EXPECT_EQ(BandFigure(c.band), std::optional<std::int16_t>(c.figure));
    EXPECT_EQ(AdifBand(static_cast<std::int16_t>(c.figure)), std::optional<std::string>(c.band));
  }
}

TEST(AdifBand, FiguresAndTextsWithoutTheOther) {
  // Figures the Add screen may store that name no ADIF band.
  for (const int figure : {0, 7, 3, 1, -1, -2, -100, -125 + 1, -32768, 32767}) {
    EXPECT_EQ(AdifBand(static_cast<std::int16_t>(figure)), std::nullopt) << figure;
  }
  // Written in any case and with blanks; a fraction of a metre in whole centimetres.
  EXPECT_EQ(BandFigure(" 70CM "), -70);
  EXPECT_EQ(BandFigure("1.25M"), -125);
  EXPECT_EQ(BandFigure("0.70m"), -70);
  EXPECT_EQ(BandFigure("2.0m"), 2);
  EXPECT_EQ(BandFigure("32768cm"), -32768);
  // No figure: the millimetre bands, 1.25cm, and texts that are no band.
  for (const char* text : {"6mm", "2.5mm", "1mm", "submm", "1.25cm", "1.255m", "0m", "0cm",
                           "-70cm", "+2m", "32769cm", "32768m", "m", "cm", ".m", "70", "UHF", ""}) {
    EXPECT_EQ(BandFigure(text), std::nullopt) << text;
  }
}

TEST(AdifBand, AFrequencysBandByTheTableBothEndsIncluded) {
  const struct {
    const char* megahertz;
    std::optional<std::string> band;
  } cases[] = {
      {"14.074", "20m"},     {"14.0", "20m"},      {"14.35", "20m"},     {"14.351", std::nullopt},
      {"13.999", std::nullopt}, {".1357", "2190m"}, {"54", "6m"},        {"54.0000005", std::nullopt},
      {"54.000001", "5m"},   {"432.100", "70cm"},  {"222", "1.25m"},     {"1296", "23cm"},
      {"24048", "1.25cm"},   {"47100", "6mm"},     {"7500000", "submm"}, {"3.0", std::nullopt},
      {"-14.074", std::nullopt}, {"14,074", std::nullopt}, {"1.2.3", std::nullopt},
      {".", std::nullopt},   {"", std::nullopt},   {"14 MHz", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AdifBandOfFrequency(c.megahertz), c.band) << c.megahertz;
  }
}

TEST(AdifBand, TheListShowsBandsBelowAMetreByName) {
  EXPECT_EQ(ShownBand(-70), "70cm");
  EXPECT_EQ(ShownBand(-125), "1.25m");
  EXPECT_EQ(ShownBand(40), "40");
  EXPECT_EQ(ShownBand(0), "0");
  EXPECT_EQ(ShownBand(-1), "-1");
}

}  // namespace
}  // namespace countylog
