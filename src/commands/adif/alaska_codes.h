// ADIF's Alaska CNTY codes: the one state whose county codes ADIF lists and checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace countylog {

// The current ADIF code (without "AK,") for a borough or census area as the award's list names
// it, in any spelling of blanks, hyphens and case: itself, or its successor for a renamed one
// (Wade Hampton: Kusilvak; Chugach and Copper River: Valdez-Cordova, the code ADIF still has).
// nullopt for a judicial district, a deleted code with no single successor, or any other name.
std::optional<std::string> AdifAlaskaCode(std::string_view name);

}  // namespace countylog
