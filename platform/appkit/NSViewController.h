#pragma once

#include "platform/appkit/NSView.h"
#include "platform/foundation/NSObject.h"

#include <memory>

namespace Platform::AppKit {

class NSViewController : public Foundation::NSObject {
public:
    // The controller's view; made by loadView on first use when none was set.
    std::shared_ptr<NSView> view();
    void setView(std::shared_ptr<NSView> view) { view_ = std::move(view); }
    bool isViewLoaded() const { return view_ != nullptr; }

protected:
    // Default: an empty view with a zero frame.
    virtual void loadView();

private:
    std::shared_ptr<NSView> view_;
};

}  // namespace Platform::AppKit
