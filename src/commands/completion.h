// The shells' completion scripts, written from the command rows: the commands, each one's
// options, and each value by its kind (the words of a choice, state codes, bands, mode groups,
// files, directories).
#pragma once

#include <string>

namespace countylog {

// For bash: a function completing countylog, and the `complete` that binds it.
std::string BashCompletion();
// For zsh: an autoloadable _countylog (its first line #compdef countylog).
std::string ZshCompletion();

}  // namespace countylog
