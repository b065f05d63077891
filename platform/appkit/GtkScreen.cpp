/*
 * Finds the monitor that windows go on and converts its work area from GDK's top-down coordinates
 * to AppKit's bottom-up ones.
 */
#include "platform/appkit/GtkScreen.h"

#include <gtk/gtk.h>

namespace Platform::AppKit {

GdkMonitor* GtkScreen::PrimaryMonitor() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

Foundation::NSRect GtkScreen::WorkArea() {
    GdkMonitor* monitor = PrimaryMonitor();
    // With no monitor, a fixed fallback rectangle is returned.
    if (!monitor) return Foundation::NSMakeRect(0, 0, 1440, 900);
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    // AppKit's y counts from the bottom of the screen.
    GdkRectangle whole;
    gdk_monitor_get_geometry(monitor, &whole);
    // E.g. geometry at y 0 and 1080 high, with a work area from y 0 that is 1040 high, gives
    // bottom 40: the gap below the work area.
    double bottom = whole.y + whole.height - (area.y + area.height);
    return Foundation::NSMakeRect(area.x, bottom, area.width, area.height);
}

}  // namespace Platform::AppKit
