#include "commands/map/map_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/map_page.h"
#include "commands/map/map_view.h"
#include "log/county_record.h"
#include "text.h"

namespace countylog {
namespace {

constexpr const char* kUsage = "usage: countylog map [-o FILE] [--format svg|html] [--state ST]";

constexpr const char* kHelp =
    "Draws the counties of the USA Counties Award as one file that a browser or an\n"
    "image viewer opens: worked counties filled, needed ones light, the places that\n"
    "are no target hatched grey, a tooltip on every county.\n"
    "\n"
    "  -o FILE            write FILE (default counties.svg, or counties.html);\n"
    "                     - writes to standard output\n"
    "  --format svg|html  an SVG picture, or one HTML page with the picture, the\n"
    "                     progress of each state and the unmatched records\n"
    "  --state ST         one state alone, scaled to fill, its counties named\n"
    "  --help             this text\n";

struct Options {
  std::string output;
  std::string format = "svg";
  std::string state;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Reads -o FILE, -oFILE, --output[=]FILE, --format[=]X, --state[=]ST.
Options ParseOptions(const std::vector<std::string>& args, bool& help) {
  Options options;
  bool stateGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    if (arg.starts_with("--")) {
      if (auto equals = arg.find('='); equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = arg.substr(equals + 1);
        hasValue = true;
      }
    } else if (arg.starts_with("-o") && arg.size() > 2) {
      name = "-o";
      value = arg.substr(2);
      hasValue = true;
    }
    if (name == "--help" && !hasValue) {
      help = true;
      continue;
    }
    if (name != "-o" && name != "--output" && name != "--format" && name != "--state") {
      throw UsageError(arg.starts_with("-") ? "unknown option '" + arg + "'"
                                            : "unexpected argument '" + arg + "'");
    }
    if (!hasValue) {
      if (i + 1 == args.size()) throw UsageError("option '" + name + "' needs a value");
      value = args[++i];
    }
    if (name == "--format") {
      if (value != "svg" && value != "html") throw UsageError("unknown format '" + value + "'");
      options.format = value;
    } else if (name == "--state") {
      if (stateGiven) throw UsageError("--state is given twice");
      stateGiven = true;
      options.state = Upper(value);
    } else {
      if (value.empty()) throw UsageError("option '" + name + "' needs a file name");
      options.output = value;
    }
  }
  if (options.output.empty()) options.output = "counties." + options.format;
  return options;
}

// Every whole record's county, as stored; a partial record at the end is no record.
std::vector<std::string> ReadCounties(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int err = errno;
      ::close(fd);
      throw std::runtime_error(path + ": " + std::strerror(err));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  std::vector<std::string> counties;
  counties.reserve(bytes.size() / kRecordLength);
  for (std::size_t at = 0; at + kRecordLength <= bytes.size(); at += kRecordLength) {
    counties.emplace_back(bytes.data() + at, sizeof(CountyRecord::county));
  }
  return counties;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The file appears whole or not at all: written beside its place, then renamed onto it.
void WriteFileWhole(const std::string& path, std::string_view data) {
  std::string folder = ".";
  if (auto slash = path.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : path.substr(0, slash);
  }
  std::string temporary = folder + "/.countylog-map-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool written = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, data);
  int err = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return;
  if (written) err = errno;
  ::unlink(temporary.c_str());
  throw std::runtime_error(path + ": " + std::strerror(err));
}

}  // namespace

int MapCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options options;
  try {
    bool help = false;
    options = ParseOptions(args, help);
    if (help) {
      out << kUsage << "\n\n" << kHelp;
      return out.good() ? 0 : 1;
    }
  } catch (const UsageError& error) {
    err << "countylog map: " << error.what() << "\n" << kUsage << "\n";
    return 2;
  }
  try {
    CountyList list = CountyList::LoadDefault();
    Atlas atlas = LoadDefaultAtlas(list);
    if (!options.state.empty() && atlas.State(options.state) == nullptr) {
      err << "countylog map: unknown state '" << ShownText(options.state) << "'\n"
          << kUsage << "\n";
      return 2;
    }
    CountyTally tally = TallyCounties(ReadCounties("COU.DAT"), list);
    MapDrawing drawing = ComposeMap(atlas, list, tally, options.state);
    std::string document = DrawMapSvg(atlas.topology, drawing);
    if (options.format == "html") {
      document = MapPage(document, drawing, atlas, list, tally, options.state);
    }
    if (options.output == "-") {
      out << document << std::flush;
      if (!out.good()) throw std::runtime_error("standard output: write failed");
    } else {
      WriteFileWhole(options.output, document);
    }
  } catch (const std::exception& error) {
    err << "countylog map: " << error.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace countylog
