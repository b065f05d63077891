#pragma once

#include "platform/appkit/Backend.h"

#include <string>

namespace Platform::AppKit {

// GTK 3: real windows. Every GDK event counts as an event of the application loop; GTK
// delivers input to the widgets itself.
class GtkBackend : public Backend {
public:
    // gtk_init_check on the main thread; nullptr (with the reason) when there is no display.
    static GtkBackend* TryCreate(std::string& reason);

    const char* Name() const override { return "gtk"; }
    void Wake() override;
    bool WaitForEvents(const std::function<bool()>& takeQueuedEvent, const EventSink& sendEvent) override;

    std::unique_ptr<WindowPeer> CreateWindowPeer(const WindowPeer::Setup& setup) override;
    std::unique_ptr<ViewPeer> CreateViewPeer() override;
    std::unique_ptr<ViewPeer> CreateButtonPeer(std::function<void()> clicked) override;
    std::unique_ptr<ViewPeer> CreateTextPeer() override;
    std::unique_ptr<ViewPeer> CreateProgressIndicatorPeer(bool spinning) override;
    std::unique_ptr<ViewPeer> CreateImageViewPeer() override;
    Foundation::NSRect ScreenFrame() override;
    void Activate() override;

private:
    GtkBackend();
    static void OnEvent(void* event, void* self);

    bool eventHandled_ = false;
};

}  // namespace Platform::AppKit
