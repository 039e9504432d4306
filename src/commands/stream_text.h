// A whole input stream as text, for the data files the commands read.
#pragma once

#include <istream>
#include <string>

namespace countylog {

// Reads to the end of in (whose state then tells whether it failed). Running out of memory is
// std::bad_alloc, never a text cut short, as a stream's own copying would leave it.
std::string ReadStreamText(std::istream& in);

}  // namespace countylog
