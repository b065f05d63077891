/*
 * Shows an image view's PNG data in a GtkImage. Each look decodes the PNG afresh into a pixbuf,
 * scales it to the drawn size and hands the scaled copy to the widget; it clears the widget when
 * there is no image or no area.
 */
#include "platform/appkit/GtkImageViewPeer.h"

#include "platform/appkit/NSImage.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

namespace Platform::AppKit {

namespace {
// Returns a new reference the caller must unref, or nullptr when the loader cannot be made or the
// data does not decode.
GdkPixbuf* LoadPng(const std::vector<uint8_t>& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns its pixbuf and is unreffed below, so the pixbuf needs its own reference
        // to outlive it.
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}
}  // namespace

GtkImageViewPeer::GtkImageViewPeer() : GtkViewPeer(gtk_image_new()) {}

void GtkImageViewPeer::ShowImageView(const ImageViewLook& look) {
    auto drawn = look.DrawnSize;
    GdkPixbuf* pixbuf = look.Image ? LoadPng(look.Image->pngData()) : nullptr;
    // A size under one point, e.g. 0.4 by 20, clears the image instead of scaling it to zero
    // pixels.
    if (!pixbuf || drawn.width < 1 || drawn.height < 1) {
        gtk_image_clear(GTK_IMAGE(Control()));
    } else {
        GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, Pixels(drawn.width), Pixels(drawn.height), GDK_INTERP_HYPER);
        gtk_image_set_from_pixbuf(GTK_IMAGE(Control()), scaled);
        // gtk_image_set_from_pixbuf takes its own reference, so the scaled copy is released here.
        g_object_unref(scaled);
    }
    if (pixbuf) g_object_unref(pixbuf);
}

}  // namespace Platform::AppKit
