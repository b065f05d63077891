#pragma once

#include <string>

namespace Platform::AppKit {

// Where the headless backend shows the window: standard output. On a terminal the progress
// bar is redrawn in place; otherwise each change is a line of its own.
class HeadlessConsole {
public:
    HeadlessConsole();

    void Line(const std::string& text);
    // "[#########---------------------]  30%"
    void Progress(int percent);

private:
    void Write(const std::string& text);

    bool terminal_;
    bool progressLineOpen_ = false;
};

}  // namespace Platform::AppKit
