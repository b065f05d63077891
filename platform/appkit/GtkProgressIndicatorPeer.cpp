/*
 * Backs a progress indicator with either a GtkSpinner or a GtkProgressBar, chosen once at
 * construction. A spinner only starts or stops. A bar shows the fraction when determinate. While
 * indeterminate and animating, a GLib timeout pulses it; the peer keeps the timeout's id so it can
 * remove it when the animation stops or the peer is destroyed.
 */
#include "platform/appkit/GtkProgressIndicatorPeer.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace Platform::AppKit {

namespace {
// Returning G_SOURCE_CONTINUE keeps the timeout firing until its source is removed.
gboolean Pulse(gpointer bar) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    return G_SOURCE_CONTINUE;
}
}  // namespace

GtkProgressIndicatorPeer::GtkProgressIndicatorPeer(bool spinning)
    : GtkViewPeer(spinning ? gtk_spinner_new() : gtk_progress_bar_new()), spinning_(spinning) {}

GtkProgressIndicatorPeer::~GtkProgressIndicatorPeer() {
    // This body runs before the base destructor destroys the box, so Pulse never fires on a
    // destroyed bar.
    if (pulseSource_) g_source_remove(pulseSource_);
}

void GtkProgressIndicatorPeer::ShowProgressIndicator(const ProgressIndicatorLook& look) {
    if (spinning_) {
        if (look.Animating) {
            gtk_spinner_start(GTK_SPINNER(Control()));
        } else {
            gtk_spinner_stop(GTK_SPINNER(Control()));
        }
        return;
    }
    bool pulsing = look.Indeterminate && look.Animating;
    // Every 100 ms; the zero check keeps repeated looks from stacking a second timeout.
    if (pulsing && !pulseSource_) pulseSource_ = g_timeout_add(100, Pulse, Control());
    if (!pulsing && pulseSource_) {
        g_source_remove(pulseSource_);
        pulseSource_ = 0;
    }
    if (!look.Indeterminate) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Control()), look.Fraction);
}

void GtkProgressIndicatorPeer::PlaceControl() {
    if (spinning_) return GtkViewPeer::PlaceControl();
    // A bar keeps its own thickness, centred across the frame's height as in AppKit.
    int width = Pixels(Frame().size.width), height = Pixels(Frame().size.height);
    int minimum = 0, natural = 0;
    gtk_widget_set_size_request(Control(), width, -1);
    gtk_widget_get_preferred_height(Control(), &minimum, &natural);
    // E.g. a frame 20 pixels high and a natural bar height of 6 put the bar at y 7; a bar taller
    // than the frame sits at 0.
    gtk_fixed_move(GTK_FIXED(Box()), Control(), 0, std::max(0, (height - natural) / 2));
}

}  // namespace Platform::AppKit
