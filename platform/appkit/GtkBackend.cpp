/*
 * Backend on GTK 3. TryCreate starts GTK without letting it set the locale, and returns null with
 * a reason when no display opens. The constructor sends every GDK event through OnEvent and
 * installs an application-wide stylesheet. WaitForEvents loops: it runs queued main-thread work,
 * polls the application's queue, and blocks for one GLib main-context iteration, which Wake cuts
 * short from any thread. The Create methods wrap the matching Gtk peer classes, and Activate
 * presents the key window's GtkWindow.
 */
#include "platform/appkit/GtkBackend.h"

#include "platform/appkit/GtkButtonPeer.h"
#include "platform/appkit/GtkImageViewPeer.h"
#include "platform/appkit/GtkProgressIndicatorPeer.h"
#include "platform/appkit/GtkScreen.h"
#include "platform/appkit/GtkTextPeer.h"
#include "platform/appkit/GtkViewPeer.h"
#include "platform/appkit/GtkWindowPeer.h"
#include "platform/foundation/MainThreadQueue.h"

#include <gtk/gtk.h>

#include <utility>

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
    // Each GDK event now passes through OnEvent first, which marks it and then hands it to
    // gtk_main_do_event, so GTK's normal handling still runs.
    gdk_event_handler_set(
        [](GdkEvent* event, gpointer self) { OnEvent(event, self); }, this, nullptr);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kStyleSheet, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider, so dropping this one leaves the
    // stylesheet in place.
    g_object_unref(css);
}

void GtkBackend::OnEvent(void* event, void* self) {
    // The flag is set before dispatch and is read by the WaitForEvents loop once the iteration
    // returns.
    static_cast<GtkBackend*>(self)->eventHandled_ = true;
    gtk_main_do_event(static_cast<GdkEvent*>(event));
}

void GtkBackend::Wake() { g_main_context_wakeup(nullptr); }

// sendEvent is not used; toolkit input goes straight to GTK widgets, and only the fact that some
// event was handled is reported.
bool GtkBackend::WaitForEvents(const std::function<bool()>& takeQueuedEvent, const EventSink&) {
    // Cleared first so that only events handled during this call make it return true.
    eventHandled_ = false;
    for (;;) {
        // Pending work runs before both checks. When an application event and a toolkit event
        // arrive in the same pass, the application event wins and the call returns false.
        Foundation::MainThreadQueue::RunPending();
        if (takeQueuedEvent()) return false;
        if (eventHandled_) return true;
        // Returns after dispatching sources or after Wake().
        g_main_context_iteration(nullptr, TRUE);
    }
}

std::unique_ptr<WindowPeer> GtkBackend::CreateWindowPeer(const WindowPeer::Setup& setup) {
    return std::make_unique<GtkWindowPeer>(setup, *this);
}

std::unique_ptr<ViewPeer> GtkBackend::CreateViewPeer() { return std::make_unique<GtkViewPeer>(); }

std::unique_ptr<ViewPeer> GtkBackend::CreateButtonPeer(std::function<void()> clicked) {
    return std::make_unique<GtkButtonPeer>(std::move(clicked));
}

std::unique_ptr<ViewPeer> GtkBackend::CreateTextPeer() { return std::make_unique<GtkTextPeer>(); }

std::unique_ptr<ViewPeer> GtkBackend::CreateProgressIndicatorPeer(bool spinning) {
    return std::make_unique<GtkProgressIndicatorPeer>(spinning);
}

std::unique_ptr<ViewPeer> GtkBackend::CreateImageViewPeer() { return std::make_unique<GtkImageViewPeer>(); }

Foundation::NSRect GtkBackend::ScreenFrame() { return GtkScreen::WorkArea(); }

void GtkBackend::Activate() {
    // Does nothing when there is no key window; the peer's native handle is taken to be its
    // GtkWindow.
    if (auto* window = KeyWindowPeer()) gtk_window_present(static_cast<GtkWindow*>(window->NativeHandle()));
}

}  // namespace Platform::AppKit
