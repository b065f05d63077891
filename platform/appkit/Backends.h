#pragma once

namespace Platform::AppKit {

class Backend;

// Chooses the process's backend: GTK when a display is there, else the headless one.
// QUILLNOTE_APPKIT_BACKEND=headless|gtk forces one.
class Backends {
public:
    Backends() = delete;

    // The process's backend, chosen and set up on first use, which must be on the main thread
    // (InvalidOperationException otherwise). NotSupportedException when GTK is forced but
    // cannot start. Never destroyed.
    static Backend& Current();
    // The backend when it exists, else nullptr; for calls that must not create one.
    static Backend* IfCreated();
};

}  // namespace Platform::AppKit
