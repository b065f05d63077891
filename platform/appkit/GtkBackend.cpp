#include "platform/appkit/GtkBackend.h"

#include "platform/appkit/GtkViewPeer.h"
#include "platform/appkit/GtkWindowPeer.h"
#include "platform/appkit/NSWindow.h"
#include "platform/foundation/MainThreadQueue.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace Platform::AppKit {

namespace {
// The look of parts that GTK themes leave alone.
constexpr const char* kStyleSheet = R"(
.quillnote-text-background { background-color: #ffffff; }
)";
}  // namespace

GtkBackend* GtkBackend::TryCreate(std::string& reason) {
    // AppKit leaves the process's C locale alone; GTK would set it from the environment, and
    // then case folding and number reading elsewhere would follow the user's language.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) {
        reason = "no display could be opened";
        return nullptr;
    }
    return new GtkBackend();
}

GtkBackend::GtkBackend() {
    gdk_event_handler_set(
        [](GdkEvent* event, gpointer self) { OnEvent(event, self); }, this, nullptr);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyleSheet, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void GtkBackend::OnEvent(void* event, void* self) {
    static_cast<GtkBackend*>(self)->eventHandled_ = true;
    gtk_main_do_event(static_cast<GdkEvent*>(event));
}

void GtkBackend::Wake() { g_main_context_wakeup(nullptr); }

bool GtkBackend::WaitForEvents(const std::function<bool()>& takeQueuedEvent) {
    eventHandled_ = false;
    for (;;) {
        Foundation::MainThreadQueue::RunPending();
        if (takeQueuedEvent()) return false;
        if (eventHandled_) return true;
        // Returns after dispatching sources or after Wake().
        g_main_context_iteration(nullptr, TRUE);
    }
}

std::unique_ptr<WindowPeer> GtkBackend::CreateWindowPeer(NSWindow& window) {
    return std::make_unique<GtkWindowPeer>(window, *this);
}

std::unique_ptr<ViewPeer> GtkBackend::CreateViewPeer(NSView& view) { return std::make_unique<GtkViewPeer>(view); }

GdkMonitor* GtkBackend::PrimaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

Foundation::NSRect GtkBackend::ScreenFrame() {
    GdkMonitor* monitor = PrimaryMonitor();
    if (!monitor) return Foundation::NSMakeRect(0, 0, 1440, 900);
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // AppKit's y counts from the bottom of the screen.
    GdkRectangle whole;
    gdk_monitor_get_geometry(monitor, &whole);
    double bottom = whole.y + whole.height - (area.y + area.height);
    return Foundation::NSMakeRect(area.x, bottom, area.width, area.height);
}

void GtkBackend::MainMenuChanged() {
    for (auto* window : windows_) window->MenuChanged();
}

void GtkBackend::Activate() {
    if (auto* window = KeyWindow(); window && window->backendPeer()) {
        gtk_window_present(static_cast<GtkWindow*>(window->backendPeer()->NativeHandle()));
    }
}

void GtkBackend::Register(GtkWindowPeer* peer) { windows_.push_back(peer); }

void GtkBackend::Unregister(GtkWindowPeer* peer) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), peer), windows_.end());
}

}  // namespace Platform::AppKit
