#pragma once

#include "platform/appkit/GtkViewPeer.h"

#include <functional>

namespace Platform::AppKit {

// A push button; a click on screen calls clicked.
class GtkButtonPeer : public GtkViewPeer {
public:
    explicit GtkButtonPeer(std::function<void()> clicked);

    void ShowButton(const ButtonLook& look) override;

private:
    static void OnClicked(void* button, void* self);

    std::function<void()> clicked_;
};

}  // namespace Platform::AppKit
