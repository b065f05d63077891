/*
 * Manages a window's title, frame, content view and backend peer. makeKeyAndOrderFront creates the
 * peer on first use and then attaches the content view's peers; close and the destructor drop the
 * peer again, detach the content view's peers and clear the backend's key window when it is this
 * one. Setting a content view unlinks the old view from the window, links the new one and sizes it
 * to the content area. Window numbers come from a counter shared by the process that starts at 1.
 */
#include "platform/appkit/NSWindow.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/Backends.h"
#include "platform/runtime/Exception.h"

#include <atomic>
#include <cmath>

namespace Platform::AppKit {

using Foundation::NSPoint;
using Foundation::NSRect;

namespace {
// Each new window takes the next value, so window numbers are distinct and increasing.
std::atomic<long> nextWindowNumber{1};
}  // namespace

NSWindow::NSWindow(NSRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing, bool /*defer*/)
    : styleMask_(styleMask), backing_(backing), windowNumber_(nextWindowNumber++), frame_(contentRect) {
    // The content view starts at the origin with the content size, the same frame that
    // setContentView would give it.
    contentView_ = std::make_shared<NSView>(NSRect{{0, 0}, contentRect.size});
    contentView_->setWindow(this, this);
}

NSWindow::~NSWindow() {
    // dropPeer clears the key-window status and the peer before the content view is unlinked.
    dropPeer();
    // The content view is unlinked only if it still points to this window.
    if (contentView_ && contentView_->window_ == this) contentView_->setWindow(nullptr, nullptr);
}

void NSWindow::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    if (peer_) peer_->TitleChanged(title_);
}

// There is no equality check here, so the peer is told even when the origin is unchanged.
void NSWindow::setFrameOrigin(NSPoint origin) {
    frame_.origin = origin;
    if (peer_) peer_->FrameChanged(frame_);
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
    if (view && view != contentView_) {
        // A view that is another window's content view is refused; a view that has a superview is
        // taken out of it first.
        if (view->window_) throw Runtime::ArgumentException("The view is another window's content view.", "view");
        view->removeFromSuperview();
    }
    if (contentView_ && contentView_ != view) {
        contentView_->detachPeers();
        contentView_->setWindow(nullptr, nullptr);
    }
    // replaced records whether the view changed, so setting the same view again only resizes it
    // and does not rebuild its peers.
    bool replaced = contentView_ != view;
    contentView_ = std::move(view);
    if (!contentView_) {
        if (peer_ && replaced) peer_->ContentViewChanged(nullptr);
        return;
    }
    contentView_->setWindow(this, this);
    // Example: for a 400 by 300 content area the view's frame becomes (0, 0, 400, 300), whatever
    // it was before.
    contentView_->setFrame(NSRect{{0, 0}, frame_.size});
    if (peer_ && replaced) {
        contentView_->attachPeers(Backends::Current());
        peer_->ContentViewChanged(contentView_->backendPeer());
    }
}

void NSWindow::setContentViewController(std::shared_ptr<NSViewController> controller) {
    contentViewController_ = std::move(controller);
    if (!contentViewController_) return;
    auto view = contentViewController_->view();
    // The view is set only when it differs from the current content view; view() may create it
    // through loadView.
    if (view != contentView_) setContentView(view);
}

void NSWindow::center() {
    NSRect screen = Backends::Current().ScreenFrame();
    // Example: on a screen at (0, 0) of 1440 by 900, a 400 by 301 window gets the origin (520,
    // 299), because the half point is floored.
    setFrameOrigin(NSPoint{screen.origin.x + std::floor((screen.size.width - frame_.size.width) / 2),
                           screen.origin.y + std::floor((screen.size.height - frame_.size.height) / 2)});
}

void NSWindow::makeKeyAndOrderFront(Foundation::NSObject*) {
    auto& backend = Backends::Current();
    if (!peer_) {
        // The peer belongs to the window: it never outlives it.
        peer_ = backend.CreateWindowPeer({styleMask_, title_, frame_, [this] { performClose(nullptr); }});
        if (contentView_) contentView_->attachPeers(backend);
        // The peer is told the content view even when there is none, in which case it gets
        // nullptr.
        peer_->ContentViewChanged(contentView_ ? contentView_->backendPeer() : nullptr);
    }
    visible_ = true;
    peer_->OrderFront();
    backend.SetKeyWindow(this, peer_.get());
}

void NSWindow::orderOut(Foundation::NSObject*) {
    visible_ = false;
    if (peer_) peer_->OrderOut();
    if (auto* backend = Backends::IfCreated(); backend && backend->KeyWindow() == this)
        backend->SetKeyWindow(nullptr, nullptr);
}

bool NSWindow::isKeyWindow() const {
    auto* backend = Backends::IfCreated();
    return backend && backend->KeyWindow() == this;
}

void NSWindow::performClose(Foundation::NSObject*) {
    // A window without the closable bit ignores the request and does not ask the delegate.
    if (!(styleMask_ & NSWindowStyleMaskClosable)) return;
    if (delegate_ && !delegate_->windowShouldClose(*this)) return;
    close();
}

void NSWindow::close() {
    visible_ = false;
    dropPeer();
}

void NSWindow::dropPeer() {
    // The key-window status is cleared even when the window has no peer.
    if (auto* backend = Backends::IfCreated(); backend && backend->KeyWindow() == this)
        backend->SetKeyWindow(nullptr, nullptr);
    if (!peer_) return;
    if (contentView_) contentView_->detachPeers();
    peer_.reset();
}

}  // namespace Platform::AppKit
