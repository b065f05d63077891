/*
 * Builds the process's single backend the first time Current is called, which must happen on the
 * main thread. QUILLNOTE_APPKIT_BACKEND forces headless or GTK. Otherwise GTK is tried when
 * DISPLAY or WAYLAND_DISPLAY is set, and the headless backend is used if that fails. The new
 * backend becomes the main-thread queue's wake handler and is published in an atomic, so IfCreated
 * can report it without building one.
 */
#include "platform/appkit/Backends.h"

#include "platform/appkit/HeadlessBackend.h"
#include "platform/foundation/MainThreadQueue.h"
#include "platform/foundation/NSThread.h"
#include "platform/runtime/Exception.h"

#ifdef QUILLNOTE_APPKIT_HAVE_GTK
#include "platform/appkit/GtkBackend.h"
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Platform::AppKit {

namespace {

// Stored only at the very end of Create, so IfCreated sees null until the backend is fully set up
// and its wake handler installed.
std::atomic<Backend*> created{nullptr};

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both come back as "", so setting DISPLAY to an empty
    // value counts as having no display.
    return value ? value : "";
}

Backend* TryGtk(std::string& reason) {
#ifdef QUILLNOTE_APPKIT_HAVE_GTK
    return GtkBackend::TryCreate(reason);
#else
    reason = "this build has no GTK support";
    return nullptr;
#endif
}

Backend* Create() {
    if (!Foundation::NSThread::isMainThread()) {
        throw Runtime::InvalidOperationException("The application framework must be set up on the main thread.");
    }
    std::string forced = Variable("QUILLNOTE_APPKIT_BACKEND");
    std::string reason;
    Backend* backend = nullptr;
    if (forced == "headless") {
        backend = new HeadlessBackend();
    } else if (forced == "gtk") {
        backend = TryGtk(reason);
        // Forced GTK never falls back to headless; the failure reason is carried in the exception.
        if (!backend) throw Runtime::NotSupportedException("The GTK backend cannot start: " + reason);
    } else {
        if (!forced.empty()) {
            std::fprintf(stderr, "QUILLNOTE_APPKIT_BACKEND=%s is neither \"headless\" nor \"gtk\"; choosing by display\n",
                         forced.c_str());
        }
        if (!Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty()) backend = TryGtk(reason);
        // The GTK failure reason is dropped here, so falling back to headless prints nothing.
        if (!backend) backend = new HeadlessBackend();
    }
    // The handler captures the raw pointer; the backend is never deleted, so the pointer stays
    // valid for the rest of the process.
    Foundation::MainThreadQueue::SetWakeHandler([backend] { backend->Wake(); });
    created.store(backend);
    return backend;
}

}  // namespace

Backend& Backends::Current() {
    // Made once and never destroyed: workers may still wake it while the process exits.
    static Backend* backend = Create();
    return *backend;
}

Backend* Backends::IfCreated() { return created.load(); }

}  // namespace Platform::AppKit
