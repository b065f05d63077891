/*
 * Wraps a GTK button as a view peer. The constructor connects GTK's clicked signal to OnClicked
 * with the peer as user data, OnClicked runs the stored action, and ShowButton copies a look's
 * title and enabled state onto the widget.
 */
#include "platform/appkit/GtkButtonPeer.h"

#include "platform/foundation/MainThreadQueue.h"

#include <gtk/gtk.h>

#include <utility>

namespace Platform::AppKit {

GtkButtonPeer::GtkButtonPeer(std::function<void()> clicked)
    : GtkViewPeer(gtk_button_new_with_label("")), clicked_(std::move(clicked)) {
    // The peer itself is the signal's user data, so the static OnClicked can reach its action.
    g_signal_connect(Control(), "clicked", G_CALLBACK(OnClicked), this);
}

void GtkButtonPeer::OnClicked(void*, void* self) {
    try {
        // A copy: the click may remove the button, and this peer with it.
        auto clicked = static_cast<GtkButtonPeer*>(self)->clicked_;
        if (clicked) clicked();
    } catch (...) {
        Foundation::MainThreadQueue::ReportUncaught(std::current_exception(), "in a button action");
    }
}

void GtkButtonPeer::ShowButton(const ButtonLook& look) {
    gtk_button_set_label(GTK_BUTTON(Control()), look.Title.c_str());
    gtk_widget_set_sensitive(Control(), look.Enabled);
}

}  // namespace Platform::AppKit
