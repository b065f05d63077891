#include "platform/appkit/GtkViewPeer.h"

#include "platform/appkit/NSButton.h"
#include "platform/appkit/NSImageView.h"
#include "platform/appkit/NSProgressIndicator.h"
#include "platform/appkit/NSText.h"
#include "platform/foundation/MainThreadQueue.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace Platform::AppKit {

namespace {

int Pixels(double points) { return static_cast<int>(std::lround(points)); }

void OnButtonClicked(GtkButton*, gpointer data) {
    try {
        static_cast<NSButton*>(data)->performClick(nullptr);
    } catch (...) {
        Foundation::MainThreadQueue::ReportUncaught(std::current_exception(), "in a button action");
    }
}

gboolean Pulse(gpointer bar) {
    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
    return G_SOURCE_CONTINUE;
}

GdkPixbuf* LoadPng(const std::vector<uint8_t>& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

}  // namespace

GtkViewPeer::GtkViewPeer(NSView& view) : view_(view) {
    box_ = gtk_fixed_new();
    g_object_ref_sink(box_);
    if (auto* indicator = dynamic_cast<NSProgressIndicator*>(&view_)) {
        control_ = indicator->style() == NSProgressIndicatorStyleSpinning ? gtk_spinner_new() : gtk_progress_bar_new();
    } else if (dynamic_cast<NSText*>(&view_)) {
        control_ = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(control_), 0);
        gtk_label_set_yalign(GTK_LABEL(control_), 0);
        // One line per line of text, even past the frame's width: the fonts here run wider
        // than the platform's, and a wrapped line would slip under the views below.
        gtk_label_set_line_wrap(GTK_LABEL(control_), FALSE);
    } else if (dynamic_cast<NSImageView*>(&view_)) {
        control_ = gtk_image_new();
    } else if (auto* button = dynamic_cast<NSButton*>(&view_)) {
        control_ = gtk_button_new_with_label("");
        g_signal_connect(control_, "clicked", G_CALLBACK(OnButtonClicked), button);
    }
    if (control_) gtk_fixed_put(GTK_FIXED(box_), control_, 0, 0);
    PropertiesChanged();
    FrameChanged();
}

GtkViewPeer::~GtkViewPeer() {
    if (pulseSource_) g_source_remove(pulseSource_);
    gtk_widget_destroy(box_);
    g_object_unref(box_);
}

void GtkViewPeer::PropertiesChanged() {
    if (auto* indicator = dynamic_cast<NSProgressIndicator*>(&view_)) {
        bool pulsing = indicator->isIndeterminate() && indicator->isAnimating();
        if (GTK_IS_SPINNER(control_)) {
            if (indicator->isAnimating()) {
                gtk_spinner_start(GTK_SPINNER(control_));
            } else {
                gtk_spinner_stop(GTK_SPINNER(control_));
            }
            return;
        }
        if (pulsing && !pulseSource_) pulseSource_ = g_timeout_add(100, Pulse, control_);
        if (!pulsing && pulseSource_) {
            g_source_remove(pulseSource_);
            pulseSource_ = 0;
        }
        if (!indicator->isIndeterminate()) {
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(control_), indicator->fraction());
        }
    } else if (auto* text = dynamic_cast<NSText*>(&view_)) {
        GtkLabel* label = GTK_LABEL(control_);
        gtk_label_set_text(label, text->string().c_str());
        gtk_label_set_selectable(label, text->isSelectable());
        PangoAttrList* attributes = pango_attr_list_new();
        // One AppKit point is one pixel at normal density.
        pango_attr_list_insert(attributes, pango_attr_size_new_absolute(
                                               static_cast<int>(text->font()->pointSize() * PANGO_SCALE)));
        gtk_label_set_attributes(label, attributes);
        pango_attr_list_unref(attributes);
        GtkStyleContext* style = gtk_widget_get_style_context(control_);
        if (text->drawsBackground()) {
            gtk_style_context_add_class(style, "quillnote-text-background");
        } else {
            gtk_style_context_remove_class(style, "quillnote-text-background");
        }
    } else if (dynamic_cast<NSImageView*>(&view_)) {
        ShowImage();
    } else if (auto* button = dynamic_cast<NSButton*>(&view_)) {
        gtk_button_set_label(GTK_BUTTON(control_), button->title().c_str());
        gtk_widget_set_sensitive(control_, button->isEnabled());
    }
}

void GtkViewPeer::ShowImage() {
    auto& imageView = static_cast<NSImageView&>(view_);
    auto image = imageView.image();
    auto drawn = imageView.drawnImageSize();
    GdkPixbuf* pixbuf = image ? LoadPng(image->pngData()) : nullptr;
    if (!pixbuf || drawn.width < 1 || drawn.height < 1) {
        gtk_image_clear(GTK_IMAGE(control_));
    } else {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, Pixels(drawn.width), Pixels(drawn.height), GDK_INTERP_HYPER);
        gtk_image_set_from_pixbuf(GTK_IMAGE(control_), scaled);
        g_object_unref(scaled);
    }
    if (pixbuf) g_object_unref(pixbuf);
}

void GtkViewPeer::FrameChanged() {
    auto size = view_.frame().size;
    gtk_widget_set_size_request(box_, Pixels(size.width), Pixels(size.height));
    PlaceControl();
    if (dynamic_cast<NSImageView*>(&view_)) ShowImage();
    if (auto parent = view_.superview(); parent && parent->backendPeer()) {
        static_cast<GtkViewPeer*>(parent->backendPeer())->PlaceChild(view_);
    }
    for (const auto& child : view_.subviews()) PlaceChild(*child);
}

void GtkViewPeer::PlaceControl() {
    if (!control_) return;
    auto size = view_.frame().size;
    int width = Pixels(size.width), height = Pixels(size.height);
    if (GTK_IS_PROGRESS_BAR(control_)) {
        // A bar keeps its own thickness, centred across the frame's height as in AppKit.
        int minimum = 0, natural = 0;
        gtk_widget_set_size_request(control_, width, -1);
        gtk_widget_get_preferred_height(control_, &minimum, &natural);
        gtk_fixed_move(GTK_FIXED(box_), control_, 0, std::max(0, (height - natural) / 2));
        return;
    }
    gtk_widget_set_size_request(control_, width, height);
}

void GtkViewPeer::SubviewAdded(NSView& child) {
    auto* peer = static_cast<GtkViewPeer*>(child.backendPeer());
    if (!peer) return;
    gtk_fixed_put(GTK_FIXED(box_), peer->box_, 0, 0);
    PlaceChild(child);
    gtk_widget_show_all(peer->box_);
}

void GtkViewPeer::PlaceChild(NSView& child) {
    auto* peer = static_cast<GtkViewPeer*>(child.backendPeer());
    if (!peer || gtk_widget_get_parent(peer->box_) != box_) return;
    auto frame = child.frame();
    int y = Pixels(view_.frame().size.height - frame.origin.y - frame.size.height);
    gtk_fixed_move(GTK_FIXED(box_), peer->box_, Pixels(frame.origin.x), y);
}

}  // namespace Platform::AppKit
