#pragma once

namespace Quillnote::Updater {

// Listens to the progress of a download.
class IDownloadEventHandler {
public:
    virtual ~IDownloadEventHandler() = default;

    // The whole percent of the current download, 1 to 100, each time it changes; called on
    // the downloading thread, which waits for it to return.
    virtual void ProgressChanged(int percent) = 0;
};

}  // namespace Quillnote::Updater
