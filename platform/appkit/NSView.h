#pragma once

#include "platform/appkit/ViewPeer.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSRect.h"

#include <memory>
#include <utility>
#include <vector>

namespace Platform::AppKit {

class Backend;
class NSWindow;

// A rectangle in a window's view tree. The frame is in the superview's coordinates, origin
// at the bottom left; subviews are kept back to front (later ones are drawn on top).
// Views belong to the main thread.
class NSView : public Foundation::NSObject {
public:
    explicit NSView(Foundation::NSRect frame = {});  // initWithFrame:
    ~NSView() override;

    Foundation::NSRect frame() const { return frame_; }
    void setFrame(Foundation::NSRect frame);
    void setFrameOrigin(Foundation::NSPoint origin);
    void setFrameSize(Foundation::NSSize size);
    // (0, 0, width, height).
    Foundation::NSRect bounds() const;

    // Adds the view last (on top). A view that has another superview is moved here; one that is
    // already a subview moves to the top. ArgumentException for null, this view or an ancestor.
    void addSubview(const std::shared_ptr<NSView>& view);
    // Takes the view out of its superview.
    void removeFromSuperview();
    const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }
    std::shared_ptr<NSView> superview() const;
    // The window of the view tree this view lies in, or nullptr.
    std::shared_ptr<NSWindow> window() const;
    bool isDescendantOf(const NSView& view) const;

    // For backends: the view's peer while it is on screen, and the building and dropping
    // of the peers of this view and everything below it.
    ViewPeer* backendPeer() const { return peer_.get(); }
    void attachPeers(Backend& backend);
    void detachPeers();

protected:
    // The peer of this view's kind (a plain view's by default).
    virtual std::unique_ptr<ViewPeer> makePeer(Backend& backend);
    // Tells the peer, made by makePeer, what the view shows; nothing for a plain view.
    virtual void showInPeer(ViewPeer& /*peer*/) {}
    // After every change of the frame.
    virtual void didChangeFrame() {}
    // Subclasses call this after a change of a setting that the backend shows.
    void propertiesChanged();
    // Sets a shown setting and tells the backend when it changed.
    template <typename T, typename V>
    void updateProperty(T& field, V&& value) {
        if (field == value) return;
        field = std::forward<V>(value);
        propertiesChanged();
    }

private:
    friend class NSWindow;

    // Called by the window whose content view this is (nullptrs when it no longer is). The window
    // comes with its object base too: views lie below windows and cannot convert one.
    void setWindow(NSWindow* window, Foundation::NSObject* windowObject) {
        window_ = window;
        windowObject_ = windowObject;
    }

    Foundation::NSRect frame_;
    std::vector<std::shared_ptr<NSView>> subviews_;
    std::weak_ptr<NSObject> superview_;
    NSWindow* window_ = nullptr;  // set on a window's content view only
    Foundation::NSObject* windowObject_ = nullptr;  // the same window, set with window_
    std::unique_ptr<ViewPeer> peer_;
};

}  // namespace Platform::AppKit
