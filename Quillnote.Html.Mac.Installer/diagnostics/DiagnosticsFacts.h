#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Quillnote::Html::Mac {

// What the diagnostics found: ordered (name, text) pairs, such as ("network.control", ...) and
// ("network.elapsed", "812 ms"). Two pairs may share a name.
using DiagnosticsFacts = std::vector<std::pair<std::string, std::string>>;

}  // namespace Quillnote::Html::Mac
