// What each key means to the programs: its action in the line editor, and whether ReadKey
// gives it a character. The tables themselves are data in key_actions.cpp.
#pragma once

#include <cstdint>

#include "console/keys.h"

namespace countylog {

// The editing actions, whichever key asked for them.
enum class EditAction : std::uint8_t {
  Type, Enter, Backspace, Delete, Left, Right, Home, End, WordLeft, WordRight, EraseToEnd,
  EraseLine, Tab, ToggleInsert, LineFeed, ToggleKeyLine, Break, Bell, Nothing
};

EditAction EditActionOf(const Key& key);

// The scan code of Alt with a letter (A..Z, either case); 0 for anything else.
std::uint8_t AltLetterScan(char letter);

// Keys after which insert mode is over.
bool EndsInsertMode(EditAction action);

// An extended key that ReadKey gives as code 0 (once); any other extended key is skipped.
bool ReadKeyGivesCode(std::uint8_t scanCode);

}  // namespace countylog
