#pragma once

#include "platform/appkit/WindowPeer.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace Platform::AppKit {

class Backend;
class NSMenu;

// A GtkWindow with a header bar (title, the main menu behind a menu button, a close button
// for closable windows) over a fixed-size content area. Menu key equivalents become Ctrl
// accelerators; the close button calls the setup's CloseRequested.
class GtkWindowPeer : public WindowPeer {
public:
    // backend: whose main menu the window shows. Not owned; outlives the peer.
    GtkWindowPeer(const Setup& setup, Backend& backend);
    ~GtkWindowPeer() override;

    void TitleChanged(const std::string& title) override;
    void ContentViewChanged(ViewPeer* content) override;
    void FrameChanged(Foundation::NSRect frame) override;
    void OrderFront() override;
    void OrderOut() override;
    void MenuChanged(const std::shared_ptr<NSMenu>& menu) override;
    void* NativeHandle() const override { return gtkWindow_; }

private:
    static int OnDeleteEvent(void* widget, void* event, void* self);
    void AddMenuItems(GtkWidget* gtkMenu, const NSMenu& menu);

    Backend& backend_;
    std::function<void()> closeRequested_;
    GtkWidget* gtkWindow_ = nullptr;
    GtkWidget* header_ = nullptr;
    GtkWidget* content_ = nullptr;
    GtkWidget* menuButton_ = nullptr;
    GtkWidget* menu_ = nullptr;
    GtkAccelGroup* accelerators_ = nullptr;
};

}  // namespace Platform::AppKit
