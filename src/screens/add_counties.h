#pragma once

namespace countylog {

class Run;

// Typing records one after another; each is on disk before the question.
void AddCounties(Run& run);

}  // namespace countylog
