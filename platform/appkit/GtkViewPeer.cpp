/*
 * Gives each view a GtkFixed box, owned by the peer, that holds the view's optional control at its
 * origin and the children's boxes. FrameChanged records the frame and sizes the box and control.
 * SubviewAdded and PlaceSubview position a child's box by flipping its bottom-up frame against
 * this view's height, so they use the last frame given to FrameChanged.
 */
#include "platform/appkit/GtkViewPeer.h"

#include <gtk/gtk.h>

#include <cmath>

namespace Platform::AppKit {

// Rounds half away from zero, so 10.5 points become 11 pixels.
int GtkViewPeer::Pixels(double points) { return static_cast<int>(std::lround(points)); }

GtkViewPeer::GtkViewPeer(GtkWidget* control) : control_(control) {
    box_ = gtk_fixed_new();
    // Sinking the floating reference lets the peer own the box even while no parent holds it; the
    // destructor destroys the box, then drops that reference.
    g_object_ref_sink(box_);
    if (control_) gtk_fixed_put(GTK_FIXED(box_), control_, 0, 0);
}

GtkViewPeer::~GtkViewPeer() {
    gtk_widget_destroy(box_);
    g_object_unref(box_);
}

void GtkViewPeer::FrameChanged(Foundation::NSRect frame) {
    frame_ = frame;
    gtk_widget_set_size_request(box_, Pixels(frame.size.width), Pixels(frame.size.height));
    if (control_) PlaceControl();
}

void GtkViewPeer::PlaceControl() {
    gtk_widget_set_size_request(control_, Pixels(frame_.size.width), Pixels(frame_.size.height));
}

void GtkViewPeer::SubviewAdded(ViewPeer& child, Foundation::NSRect childFrame) {
    auto* box = static_cast<GtkWidget*>(child.NativeHandle());
    if (!box) return;
    gtk_fixed_put(GTK_FIXED(box_), box, 0, 0);
    PlaceSubview(child, childFrame);
    gtk_widget_show_all(box);
}

void GtkViewPeer::PlaceSubview(ViewPeer& child, Foundation::NSRect childFrame) {
    auto* box = static_cast<GtkWidget*>(child.NativeHandle());
    // Only a box that this view holds is moved.
    if (!box || gtk_widget_get_parent(box) != box_) return;
    // E.g. a view 100 high and a child at y 10 that is 30 high give GTK y 60.
    int y = Pixels(frame_.size.height - childFrame.origin.y - childFrame.size.height);
    gtk_fixed_move(GTK_FIXED(box_), box, Pixels(childFrame.origin.x), y);
}

}  // namespace Platform::AppKit
