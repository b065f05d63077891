#pragma once

#include <string>

namespace Platform::Tools {

// A private folder for the marker that tells a refused prompt from a command that failed:
// sudo and pkexec both exit with small statuses of their own, which a command may use too.
// The privileged shell creates the marker before it runs the command; the folder and the
// marker are removed when this object goes.
class MarkerFolder {
public:
    // Creates the folder in TMPDIR (or /tmp), readable by this user only.
    MarkerFolder();
    MarkerFolder(const MarkerFolder&) = delete;
    MarkerFolder& operator=(const MarkerFolder&) = delete;
    ~MarkerFolder();

    std::string Marker() const;
    bool Exists() const;

private:
    std::string folder_;
};

} // namespace Platform::Tools
