#pragma once

#include "platform/foundation/NSRect.h"

typedef struct _GdkMonitor GdkMonitor;

namespace Platform::AppKit {

// The screen the GTK backend puts windows on. Main thread, after GTK has started.
class GtkScreen {
public:
    GtkScreen() = delete;

    // The monitor that windows are placed on: the primary one, else the first; nullptr when
    // the display reports none.
    static GdkMonitor* PrimaryMonitor();
    // Its area for windows, in AppKit coordinates (y from the bottom of the screen).
    static Foundation::NSRect WorkArea();
};

}  // namespace Platform::AppKit
