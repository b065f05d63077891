#pragma once

#include "updater-library/IDownloadEventHandler.h"

#include <vector>

namespace Quillnote::Updater::Testing {

// Keeps every percent it is told, in order.
class ProgressRecorder : public IDownloadEventHandler {
public:
    void ProgressChanged(int percent) override { Values.push_back(percent); }
    std::vector<int> Values;
};

}  // namespace Quillnote::Updater::Testing
