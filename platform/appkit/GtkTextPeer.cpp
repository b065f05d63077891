#include "platform/appkit/GtkTextPeer.h"

#include <gtk/gtk.h>

namespace Platform::AppKit {

GtkTextPeer::GtkTextPeer() : GtkViewPeer(gtk_label_new("")) {
    GtkLabel* label = GTK_LABEL(Control());
    gtk_label_set_xalign(label, 0);
    gtk_label_set_yalign(label, 0);
    // One line per line of text, even past the frame's width: the fonts here run wider
    // than the platform's, and a wrapped line would slip under the views below.
    gtk_label_set_line_wrap(label, FALSE);
}

void GtkTextPeer::ShowText(const TextLook& look) {
    GtkLabel* label = GTK_LABEL(Control());
    gtk_label_set_text(label, look.Text.c_str());
    gtk_label_set_selectable(label, look.Selectable);
    PangoAttrList* attributes = pango_attr_list_new();
    // One AppKit point is one pixel at normal density.
    pango_attr_list_insert(attributes, pango_attr_size_new_absolute(static_cast<int>(look.PointSize * PANGO_SCALE)));
    gtk_label_set_attributes(label, attributes);
    pango_attr_list_unref(attributes);
    GtkStyleContext* style = gtk_widget_get_style_context(Control());
    if (look.DrawsBackground) {
        gtk_style_context_add_class(style, "quillnote-text-background");
    } else {
        gtk_style_context_remove_class(style, "quillnote-text-background");
    }
}

}  // namespace Platform::AppKit
