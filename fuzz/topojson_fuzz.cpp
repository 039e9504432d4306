// TopoJSON decoding and the drawing of whatever it accepts: no crash, no undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/map/svg_map.h"
#include "commands/map/topojson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace countylog;
  Topology topology;
  // Only a TopologyError counts as a refusal; another exception leaves the function and stops the
  // fuzzer.
  try {
    topology = DecodeTopology(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const TopologyError&) {
    return 0;
  }
  MapDrawing drawing;
  drawing.labels = true;
  if (auto counties = topology.objects.find("counties"); counties != topology.objects.end()) {
    // A shape refers to its geometry by index, so i must follow the order of the decoded object.
    // The last text is half the name, cut by bytes: "Jackson" gives "Jac".
    for (std::size_t i = 0; i < counties->second.size(); ++i) {
      const std::string& name = counties->second[i].name;
      drawing.shapes.push_back({i, counties->second[i].id, CountyFill::Needed, name, name,
                                name.substr(0, name.size() / 2)});
    }
  }
  if (auto states = topology.objects.find("states"); states != topology.objects.end()) {
    for (std::size_t i = 0; i < states->second.size(); ++i) drawing.borderStates.push_back(i);
  }
  // Borders and shapes are both looked up in the same topology, and the drawing itself is thrown
  // away.
  DrawMapSvg(topology, drawing);
  return 0;
}
