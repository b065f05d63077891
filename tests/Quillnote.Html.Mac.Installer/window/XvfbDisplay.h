#pragma once

#include "platform/runtime/Process.h"
#include "platform/runtime/TimeSpan.h"

#include <memory>
#include <string>

namespace Quillnote::Html::Mac::Installer::Testing {

// A private X server (Xvfb) on a display number it picks itself, ended with the object.
class XvfbDisplay {
public:
    // Null, with the reason, when Xvfb is missing or did not come up within the limit.
    static std::unique_ptr<XvfbDisplay> Start(Platform::Runtime::TimeSpan limit, std::string& whyNot);
    ~XvfbDisplay();

    // ":<number>", for DISPLAY.
    const std::string& Name() const { return name_; }

    XvfbDisplay(std::shared_ptr<Platform::Runtime::Process> server, std::string name)
        : server_(std::move(server)), name_(std::move(name)) {}

private:
    std::shared_ptr<Platform::Runtime::Process> server_;
    std::string name_;
};

}  // namespace Quillnote::Html::Mac::Installer::Testing
