#pragma once

#include "platform/appkit/WindowPeer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace Platform::AppKit {

class GtkBackend;
class NSMenu;
class NSWindow;

// A GtkWindow with a header bar (title, the main menu behind a menu button, a close button
// for closable windows) over a fixed-size content area. Menu key equivalents become Ctrl
// accelerators; the close button asks the window's delegate through performClose.
class GtkWindowPeer : public WindowPeer {
public:
    GtkWindowPeer(NSWindow& window, GtkBackend& backend);
    ~GtkWindowPeer() override;

    void TitleChanged() override;
    void ContentViewChanged() override;
    void FrameChanged() override;
    void OrderFront() override;
    void OrderOut() override;
    void MenuChanged() override;
    void* NativeHandle() const override { return gtkWindow_; }

private:
    void AddMenuItems(GtkWidget* gtkMenu, const NSMenu& menu);

    NSWindow& window_;
    GtkBackend& backend_;
    GtkWidget* gtkWindow_ = nullptr;
    GtkWidget* header_ = nullptr;
    GtkWidget* content_ = nullptr;
    GtkWidget* menuButton_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GtkAccelGroup* accelerators_ = nullptr;
};

}  // namespace Platform::AppKit
