#pragma once

namespace countylog {

class Run;

// Looking counties up in the viewport of rows 9 to 15, until Q.
void SearchCounties(Run& run);
void ShowCounty(Run& run);

}  // namespace countylog
