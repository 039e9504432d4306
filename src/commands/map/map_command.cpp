#include "commands/map/map_command.h"

#include <new>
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

int RunMap(const MapArgs& args, const CommandIo& io) {
  const std::string output = args.output.empty() ? "counties." + args.format : args.output;
  if (!OutputAllowed(io, output)) return 1;
  try {
    CountyList list = CountyList::LoadDefault();
    Atlas atlas = LoadDefaultAtlas(list);
    PosixSystemCalls system;
    const Adjacency adjacency = Adjacency::LoadDefault(list);
    const AwardLog log(ReadLogRecords(system, io.Notice()), list, adjacency);
    CountyTally tally = TallyCounties(log, args.filter);
    MapDrawing drawing = ComposeMap(atlas, list, tally, args.state);
    // The page writes the title and legend as text of its own, readable at any width.
    drawing.captions = args.format != "html";
    std::string document = DrawMapSvg(atlas.topology, drawing);
    if (args.format == "html") {
      document = MapPage(document, drawing, atlas, list, tally, args.state);
    }
    return WriteResults(io, output, [&](ByteSink& sink) { sink.Write(document); }) ? 0 : 1;
  } catch (const std::bad_alloc&) {
    throw;  // every command reports it alike
  } catch (const std::exception& error) {
    io.Say(error.what());
    return 1;
  }
}

}  // namespace countylog
