// The data files the program ships (the award's county list, the map's shapes): found in the
// first of their places that exists, read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/system_calls.h"

namespace countylog {

// What a data file is called in a message: "the county list", "is".
struct DataFileKind {
  std::string_view name;
  std::string_view is;  // "is" or "are", as the name reads
  std::size_t largest = 0;  // more bytes than this and the file cannot be one of its kind
};

struct DataFile {
  std::string path;
  std::string bytes;
};

// A data file's bytes told apart from any others: their number and a hash of them, so that a
// table made from a file at build time is used only for those very bytes.
struct DataFileIdentity {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  bool operator==(const DataFileIdentity&) const = default;
};
DataFileIdentity IdentityOf(std::string_view bytes);

// The message of a data file that is not what it must be.
std::string DamagedMessage(const DataFileKind& kind, std::string_view path, std::string_view why);

// The first of paths that exists, read whole; a place that exists but cannot be read is named
// with the system's reason ("Permission denied"), never passed over. Throws CommandFailure.
DataFile ReadDataFile(SystemCalls& system, const std::vector<std::string>& paths,
                      const DataFileKind& kind);

// The same file found and checked as ReadDataFile does (failing alike), read a piece at a time
// for its identity alone.
struct IdentifiedFile {
  std::string path;
  DataFileIdentity identity;
};
IdentifiedFile IdentifyDataFile(SystemCalls& system, const std::vector<std::string>& paths,
                                const DataFileKind& kind);

// The places of a data file, in order: beside the program (an install moved under another
// prefix still finds it), where it was installed, then where the build keeps it. Each may be
// empty, and is then left out.
std::vector<std::string> DataFilePaths(std::string_view besideProgram, std::string_view installed,
                                       std::string_view built);

}  // namespace countylog
