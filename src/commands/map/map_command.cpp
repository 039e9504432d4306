#include "commands/map/map_command.h"

#include <new>
#include <stdexcept>

#include "commands/award/adjacency.h"
#include "commands/award/award.h"
#include "commands/award/county_list.h"
#include "commands/command_log.h"
#include "commands/commands.h"
#include "commands/corrections.h"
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
  return SayingFailures(io, [&] {
    CountyList list = CountyList::LoadDefault();
    PosixSystemCalls system;
    // The page lists each unmatched text with its nearest names; the picture alone names none.
    const bool page = args.format == "html";
    const Suggestions suggestions = page ? Suggestions::Offered : Suggestions::Skipped;
    // The log is read a block at a time; it and what adjoins are let go once counted, before
    // the shapes are read: the map is drawn from the tally alone.
    const CountyTally tally = [&] {
      const Corrections corrections = ReadCorrections(io, list);
      // Read only for a county line or a claim.
      const Adjacency adjacency = Adjacency::LoadDefaultWhenAsked(list);
      LogRecordReader reader(system, io.Notice());
      std::vector<CountyRecord> block(kCountedBlock);
      const AwardLog log(reader.Count(), CorrectedBlocks(reader, block, corrections), list, adjacency,
                         suggestions);
      return TallyCounties(log, args.filter);
    }();
    // The page writes the title and legend as text of its own, readable at any width.
    Atlas atlas = LoadMapAtlas(list, system, AtlasPaths(), args.state, !page);
    MapDrawing drawing = ComposeMap(atlas, list, tally, args.state);
    drawing.captions = !page;
    drawing.declaration = !page;
    if (atlas.drawnAhead) {
      // Copied, not drawn: once begun it cannot fail but in writing, so it goes out as it is
      // made, to standard output too.
      const DrawnCountrySvg svg(*atlas.drawnAhead, drawing);
      const PageAround around = page ? MapPageAround(drawing, atlas, list, tally, args.state) : PageAround();
      return WriteResults(io, output, [&](ByteSink& sink) {
               svg.Write([&sink](std::string_view piece) { sink.Write(piece); }, around.before, around.after);
             })
                 ? 0
                 : 1;
    }
    if (page) {
      const std::string text = MapPage(DrawMapSvg(atlas.topology, drawing), drawing, atlas, list,
                                       tally, args.state);
      return WriteResults(io, output, [&](ByteSink& sink) { sink.Write(text); }) ? 0 : 1;
    }
    // A file is written as the picture is drawn; standard output gets it whole or not at all.
    if (output == "-") {
      const std::string document = DrawMapSvg(atlas.topology, drawing);
      return WriteResults(io, output, [&](ByteSink& sink) { sink.Write(document); }) ? 0 : 1;
    }
    return WriteResults(io, output, [&](ByteSink& sink) {
             DrawMapSvg(atlas.topology, drawing, [&sink](std::string_view piece) { sink.Write(piece); });
           })
               ? 0
               : 1;
  });
}

}  // namespace countylog
