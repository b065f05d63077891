#pragma once

#include "platform/appkit/NSView.h"
#include "platform/appkit/NSViewController.h"
#include "platform/appkit/NSWindowDelegate.h"
#include "platform/appkit/NSWindowStyleMask.h"
#include "platform/appkit/WindowPeer.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSRect.h"

#include <memory>
#include <string>

namespace Platform::AppKit {

using NSBackingStoreType = unsigned long;
inline constexpr NSBackingStoreType NSBackingStoreRetained = 0;
inline constexpr NSBackingStoreType NSBackingStoreNonretained = 1;
inline constexpr NSBackingStoreType NSBackingStoreBuffered = 2;

// A window. Its frame is its content area in screen coordinates (origin at the bottom left of
// the screen); the title bar belongs to the backend. Windows belong to the main thread.
class NSWindow : public Foundation::NSObject {
public:
    // initWithContentRect:styleMask:backing:defer:. The window starts with an empty content view
    // of the content size and is not on screen.
    NSWindow(Foundation::NSRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing, bool defer);
    ~NSWindow() override;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NSWindowStyleMask styleMask() const { return styleMask_; }
    NSBackingStoreType backingType() const { return backing_; }
    long windowNumber() const { return windowNumber_; }
    Foundation::NSRect frame() const { return frame_; }
    void setFrameOrigin(Foundation::NSPoint origin);

    const std::shared_ptr<NSWindowDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<NSWindowDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<NSView>& contentView() const { return contentView_; }
    // The view takes the whole content area: its frame becomes (0, 0, content width, height).
    void setContentView(std::shared_ptr<NSView> view);
    const std::shared_ptr<NSViewController>& contentViewController() const { return contentViewController_; }
    // Keeps the controller and makes its view the content view.
    void setContentViewController(std::shared_ptr<NSViewController> controller);

    // Moves the window to the middle of the screen.
    void center();
    // Puts the window on screen, in front, as the key window.
    void makeKeyAndOrderFront(Foundation::NSObject* sender);
    // Takes the window off screen (it can come back).
    void orderOut(Foundation::NSObject* sender);
    bool isVisible() const { return visible_; }
    bool isKeyWindow() const;

    // The close button: for a closable window, asks the delegate's windowShouldClose and closes
    // when it agrees. Nothing for a window without NSWindowStyleMaskClosable.
    void performClose(Foundation::NSObject* sender);
    // Takes the window off screen for good.
    void close();

    // For backends.
    WindowPeer* backendPeer() const { return peer_.get(); }

private:
    void dropPeer();

    std::string title_;
    NSWindowStyleMask styleMask_;
    NSBackingStoreType backing_;
    long windowNumber_;
    Foundation::NSRect frame_;
    std::shared_ptr<NSWindowDelegate> delegate_;
    std::shared_ptr<NSView> contentView_;
    std::shared_ptr<NSViewController> contentViewController_;
    std::unique_ptr<WindowPeer> peer_;
    bool visible_ = false;
};

}  // namespace Platform::AppKit
