#include "commands/map/map_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/map/atlas.h"
#include "commands/map/county_tally.h"
#include "commands/map/map_page.h"
#include "commands/map/map_view.h"
#include "commands/record_text.h"
#include "log/system_calls.h"

namespace countylog {
namespace {

// The file appears whole or not at all: written beside its place, then renamed onto it.
void WriteFileWhole(const std::string& path, std::string_view data) {
  std::string folder = ".";
  if (auto slash = path.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : path.substr(0, slash);
  }
  std::string temporary = folder + "/.countylog-map-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error(Shown(path) + ": " + std::strerror(errno));
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool written = ::fchmod(fd, 0666 & ~mask) == 0 && WriteAllTo(fd, data);
  int err = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return;
  if (written) err = errno;
  ::unlink(temporary.c_str());
  throw std::runtime_error(Shown(path) + ": " + std::strerror(err));
}

}  // namespace

int RunMap(const MapArgs& args, const CommandIo& io) {
  try {
    CountyList list = CountyList::LoadDefault();
    Atlas atlas = LoadDefaultAtlas(list);
    PosixSystemCalls system;
    const Adjacency adjacency = Adjacency::LoadDefault(list);
    const AwardLog log(ReadLogRecords(system, io.Notice()), list, adjacency);
    CountyTally tally = TallyCounties(log, args.filter);
    MapDrawing drawing = ComposeMap(atlas, list, tally, args.state);
    std::string document = DrawMapSvg(atlas.topology, drawing);
    if (args.format == "html") {
      document = MapPage(document, drawing, atlas, list, tally, args.state);
    }
    if (args.output == "-") return io.Write(document) ? 0 : 1;
    WriteFileWhole(args.output.empty() ? "counties." + args.format : args.output, document);
  } catch (const std::exception& error) {
    io.Say(error.what());
    return 1;
  }
  return 0;
}

}  // namespace countylog
