// ADIF's bands and the log's band figure: a band of whole metres is stored as its metres (40),
// one below a metre as its centimetres, negative (-70 is 70cm, -125 is 1.25m).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace countylog {

// ADIF's band for a stored figure (40 -> "40m", -70 -> "70cm", -125 -> "1.25m"); nullopt for a
// figure that names no ADIF band.
std::optional<std::string> AdifBand(std::int16_t figure);

// The stored figure of a band as ADIF files write it, in any case ("40M" -> 40, "70cm" -> -70,
// "1.25m" -> -125); nullopt for a band with no whole metres or centimetres (6mm, 1.25cm, submm)
// or a text that is no band.
std::optional<std::int16_t> BandFigure(std::string_view band);

// ADIF's names of the bands that have a stored figure (2190m ... 1mm less 6mm and the
// like), longest wave first.
std::span<const std::string_view> StoredBandNames();

// ADIF's band of a frequency in MHz written as an ADIF number ("14.074" -> "20m"); nullopt for
// a text that is no number or a frequency in no band.
std::optional<std::string> AdifBandOfFrequency(std::string_view megahertz);

// The band as the list shows it: ADIF's name for a figure below a metre (70cm), else the
// figure (40, 0, -1).
std::string ShownBand(std::int16_t figure);

}  // namespace countylog
