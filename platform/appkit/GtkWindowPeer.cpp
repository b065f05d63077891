/*
 * Maps a window model onto a GtkWindow. The constructor builds either a header bar or an
 * undecorated window, plus a GtkFixed content area of the setup's size and an accelerator group;
 * it then applies the title, menu and frame and registers with the backend for menu changes. The
 * main menu becomes one popup behind a header-bar button. Each item's action is reached through a
 * weak link, and its key equivalent becomes an accelerator. Closing through GTK only calls the
 * setup's callback; hiding, showing and destruction follow the model's calls.
 */
#include "platform/appkit/GtkWindowPeer.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/GtkScreen.h"
#include "platform/appkit/NSMenu.h"
#include "platform/foundation/MainThreadQueue.h"

#include <gtk/gtk.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <string>

namespace Platform::AppKit {

namespace {

// What a GTK menu item keeps of its menu item; freed with the GTK item.
struct MenuItemLink {
    // Weak, so a GTK item that outlives its menu item does nothing when activated and does not
    // keep the item alive.
    std::weak_ptr<Foundation::NSObject> item;
};

void OnMenuItemActivated(GtkMenuItem*, gpointer data) {
    try {
        // The cast relies on AddMenuItems linking only NSMenuItem objects.
        auto item = std::static_pointer_cast<NSMenuItem>(static_cast<MenuItemLink*>(data)->item.lock());
        if (item) item->performAction();
    } catch (...) {
        // Reported rather than let through, since an exception would otherwise unwind through
        // GTK's C signal emission.
        Foundation::MainThreadQueue::ReportUncaught(std::current_exception(), "in a menu action");
    }
}

// Command (and Control) become Ctrl; an upper-case key adds Shift.
void KeyFor(const NSMenuItem& item, guint& key, GdkModifierType& modifiers) {
    key = 0;
    modifiers = static_cast<GdkModifierType>(0);
    // Only a single-character key equivalent gets an accelerator; an empty or longer one leaves
    // key at 0, which AddMenuItems skips.
    if (item.keyEquivalent().size() != 1) return;
    unsigned char c = static_cast<unsigned char>(item.keyEquivalent()[0]);
    // Lower-cased because Shift carries the case: a Command 'S' becomes s with Ctrl and Shift.
    key = gdk_unicode_to_keyval(std::tolower(c));
    unsigned mask = 0;
    auto flags = item.keyEquivalentModifierMask();
    if (flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) mask |= GDK_CONTROL_MASK;
    if (flags & NSEventModifierFlagOption) mask |= GDK_MOD1_MASK;
    if ((flags & NSEventModifierFlagShift) || std::isupper(c)) mask |= GDK_SHIFT_MASK;
    modifiers = static_cast<GdkModifierType>(mask);
}

}  // namespace

GtkWindowPeer::GtkWindowPeer(const Setup& setup, Backend& backend)
    : backend_(backend), closeRequested_(setup.CloseRequested) {
    gtkWindow_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto style = setup.Style;
    gtk_window_set_resizable(GTK_WINDOW(gtkWindow_), (style & NSWindowStyleMaskResizable) != 0);
    gtk_window_set_deletable(GTK_WINDOW(gtkWindow_), (style & NSWindowStyleMaskClosable) != 0);
    if (style & NSWindowStyleMaskTitled) {
        header_ = gtk_header_bar_new();
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
        // Only the buttons the style asks for.
        std::string buttons;
        if (style & NSWindowStyleMaskMiniaturizable) buttons += "minimize";
        if (style & NSWindowStyleMaskResizable) buttons += std::string(buttons.empty() ? "" : ",") + "maximize";
        if (style & NSWindowStyleMaskClosable) buttons += std::string(buttons.empty() ? "" : ",") + "close";
        // E.g. a style with all three bits gives ":minimize,maximize,close"; the leading colon
        // puts every button at the right end.
        gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header_), (":" + buttons).c_str());
        gtk_window_set_titlebar(GTK_WINDOW(gtkWindow_), header_);
    } else {
        gtk_window_set_decorated(GTK_WINDOW(gtkWindow_), FALSE);
    }
    content_ = gtk_fixed_new();
    auto size = setup.Frame.size;
    gtk_widget_set_size_request(content_, static_cast<int>(std::lround(size.width)),
                                static_cast<int>(std::lround(size.height)));
    gtk_container_add(GTK_CONTAINER(gtkWindow_), content_);
    accelerators_ = gtk_accel_group_new();
    // The group is attached before MenuChanged, so the accelerators the menu adds to it work in
    // this window.
    gtk_window_add_accel_group(GTK_WINDOW(gtkWindow_), accelerators_);
    g_signal_connect(gtkWindow_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    TitleChanged(setup.Title);
    // MenuChanged needs header_ and accelerators_, so it runs only after both exist.
    MenuChanged(backend_.MainMenu());
    FrameChanged(setup.Frame);
    // Registered last, so the backend reaches the window only once it is fully built; the
    // destructor unregisters first, so no menu change arrives midway.
    backend_.AddMenuWindow(this);
}

GtkWindowPeer::~GtkWindowPeer() {
    backend_.RemoveMenuWindow(this);
    // The popup is destroyed separately because it is attached to the menu button, not packed
    // inside the window.
    if (menu_) gtk_widget_destroy(menu_);
    gtk_widget_destroy(gtkWindow_);
    // The window holds its own reference to the group; this drops the one made in the constructor.
    g_object_unref(accelerators_);
}

int GtkWindowPeer::OnDeleteEvent(void*, void*, void* self) {
    try {
        // A copy: closing the window destroys this peer, so nothing of it may be used afterwards.
        auto closeRequested = static_cast<GtkWindowPeer*>(self)->closeRequested_;
        if (closeRequested) closeRequested();
    } catch (...) {
        Foundation::MainThreadQueue::ReportUncaught(std::current_exception(), "while closing a window");
    }
    return TRUE;  // the window is closed (or kept) by the model, never by GTK alone
}

void GtkWindowPeer::TitleChanged(const std::string& title) {
    gtk_window_set_title(GTK_WINDOW(gtkWindow_), title.c_str());
}

void GtkWindowPeer::ContentViewChanged(ViewPeer* content) {
    if (!content) return;
    auto* box = static_cast<GtkWidget*>(content->NativeHandle());
    gtk_fixed_put(GTK_FIXED(content_), box, 0, 0);
    // show_all makes the box and its subviews visible even if the window is already showing.
    gtk_widget_show_all(box);
}

void GtkWindowPeer::FrameChanged(Foundation::NSRect frame) {
    // AppKit counts y upwards from the bottom of the screen, GTK downwards from the top.
    GdkRectangle screen{0, 0, 1440, 900};
    // Without a monitor, the fixed fallback rectangle above is used.
    if (GdkMonitor* monitor = GtkScreen::PrimaryMonitor()) gdk_monitor_get_geometry(monitor, &screen);
    int x = static_cast<int>(std::lround(frame.origin.x));
    // E.g. a screen 1080 high at y 0 and a frame at y 100 that is 400 high put the window's top at
    // 580.
    int y = screen.y + screen.height - static_cast<int>(std::lround(frame.origin.y + frame.size.height));
    gtk_window_move(GTK_WINDOW(gtkWindow_), x, y);
}

void GtkWindowPeer::OrderFront() {
    // show_all first makes widgets added since creation visible too; present then raises the
    // window.
    gtk_widget_show_all(gtkWindow_);
    gtk_window_present(GTK_WINDOW(gtkWindow_));
}

void GtkWindowPeer::OrderOut() { gtk_widget_hide(gtkWindow_); }

void GtkWindowPeer::AddMenuItems(GtkWidget* gtkMenu, const NSMenu& menu) {
    for (const auto& item : menu.items()) {
        if (item->isSeparatorItem()) {
            gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* entry = gtk_menu_item_new_with_label(item->title().c_str());
        if (item->submenu()) {
            GtkWidget* sub = gtk_menu_new();
            // Each submenu shares the window's accelerator group, as the top popup does.
            gtk_menu_set_accel_group(GTK_MENU(sub), accelerators_);
            AddMenuItems(sub, *item->submenu());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), sub);
        } else {
            // An item without an action is greyed out just like a disabled one.
            gtk_widget_set_sensitive(entry, item->isEnabled() && item->action() != nullptr);
            // Each connection owns a heap link, which the destroy notifier deletes when the
            // handler goes away with its entry.
            g_signal_connect_data(entry, "activate", G_CALLBACK(OnMenuItemActivated), new MenuItemLink{item},
                                  [](gpointer data, GClosure*) { delete static_cast<MenuItemLink*>(data); },
                                  static_cast<GConnectFlags>(0));
            guint key;
            GdkModifierType modifiers;
            KeyFor(*item, key, modifiers);
            // GTK_ACCEL_VISIBLE shows the shortcut beside the label.
            if (key) gtk_widget_add_accelerator(entry, "activate", accelerators_, key, modifiers, GTK_ACCEL_VISIBLE);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), entry);
    }
}

void GtkWindowPeer::MenuChanged(const std::shared_ptr<NSMenu>& mainMenu) {
    // The menu first: destroying it detaches it from its button.
    if (menu_) gtk_widget_destroy(menu_);
    if (menuButton_) gtk_widget_destroy(menuButton_);
    // Both are cleared before any early return, so a later call or the destructor never destroys
    // them twice.
    menuButton_ = menu_ = nullptr;
    // Untitled windows have no header bar and so get no menu.
    if (!mainMenu || !header_) return;

    // The main menu's top-level items are the groups of one popup menu: the items of each
    // one's submenu, with separators between the groups.
    menu_ = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu_), accelerators_);
    bool first = true;
    for (const auto& top : mainMenu->items()) {
        // E.g. top items File and Edit give File's items, a separator, then Edit's items.
        if (!first) gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
        first = false;
        if (top->submenu()) {
            AddMenuItems(menu_, *top->submenu());
        } else {
            // A top-level item without a submenu is wrapped in a one-item menu so it takes the
            // same path.
            NSMenu single;
            single.addItem(top);
            AddMenuItems(menu_, single);
        }
    }
    gtk_widget_show_all(menu_);
    menuButton_ = gtk_menu_button_new();
    // Not focusable, so clicking it leaves keyboard focus where it was.
    gtk_widget_set_can_focus(menuButton_, FALSE);
    gtk_button_set_image(GTK_BUTTON(menuButton_),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(menuButton_), menu_);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(header_), menuButton_);
    gtk_widget_show_all(menuButton_);
}

}  // namespace Platform::AppKit
