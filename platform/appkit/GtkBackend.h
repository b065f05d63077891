#pragma once

#include "platform/appkit/Backend.h"

#include <string>
#include <vector>

typedef struct _GdkMonitor GdkMonitor;

namespace Platform::AppKit {

class GtkWindowPeer;

// GTK 3: real windows. Every GDK event counts as an event of the application loop.
class GtkBackend : public Backend {
public:
    // gtk_init_check on the main thread; nullptr (with the reason) when there is no display.
    static GtkBackend* TryCreate(std::string& reason);

    const char* Name() const override { return "gtk"; }
    void Wake() override;
    bool WaitForEvents(const std::function<bool()>& takeQueuedEvent) override;

    std::unique_ptr<WindowPeer> CreateWindowPeer(NSWindow& window) override;
    std::unique_ptr<ViewPeer> CreateViewPeer(NSView& view) override;
    Foundation::NSRect ScreenFrame() override;
    void MainMenuChanged() override;
    void Activate() override;

    // The monitor that windows are placed on: the primary one, else the first; nullptr when
    // the display reports none.
    static GdkMonitor* PrimaryMonitor();

    // Window peers register themselves so that menu changes reach them.
    void Register(GtkWindowPeer* peer);
    void Unregister(GtkWindowPeer* peer);

private:
    GtkBackend();
    static void OnEvent(void* event, void* self);

    bool eventHandled_ = false;
    std::vector<GtkWindowPeer*> windows_;
};

}  // namespace Platform::AppKit
