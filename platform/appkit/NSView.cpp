/*
 * Keeps a tree of views in which each view owns its subviews through shared pointers and points
 * weakly up to its superview, and mirrors the tree into backend peers while it is on screen.
 * attachPeers builds the peers top-down, telling each peer its contents and frame before its
 * children are added; detachPeers drops them children first. A frame change is passed to the
 * view's own peer, to the superview's peer for placement and to the children's placement. Only a
 * window's content view holds the window pointer, and every other view finds its window by walking
 * up to the root.
 */
#include "platform/appkit/NSView.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/Backends.h"
#include "platform/runtime/Exception.h"

#include <algorithm>
#include <utility>

namespace Platform::AppKit {

using Foundation::NSPoint;
using Foundation::NSRect;
using Foundation::NSSize;

NSView::NSView(NSRect frame) : frame_(frame) {}

NSView::~NSView() = default;

void NSView::setFrame(NSRect frame) {
    // Setting an equal frame does nothing, so didChangeFrame and peer updates follow only real
    // changes.
    if (frame == frame_) return;
    frame_ = frame;
    if (peer_) peer_->FrameChanged(frame_);
    didChangeFrame();
    if (!peer_) return;
    // Placement in the parent happens only when both this view and its superview have peers.
    if (auto parent = superview(); parent && parent->peer_) parent->peer_->PlaceSubview(*peer_, frame_);
    for (const auto& child : subviews_)
        if (child->peer_) peer_->PlaceSubview(*child->peer_, child->frame_);
}

void NSView::setFrameOrigin(NSPoint origin) { setFrame(NSRect{origin, frame_.size}); }

void NSView::setFrameSize(NSSize size) { setFrame(NSRect{frame_.origin, size}); }

NSRect NSView::bounds() const { return NSRect{{0, 0}, frame_.size}; }

std::shared_ptr<NSView> NSView::superview() const {
    return std::static_pointer_cast<NSView>(superview_.lock());
}

bool NSView::isDescendantOf(const NSView& view) const {
    // The walk starts at this view itself, so a view counts as its own descendant.
    for (auto current = this; current;) {
        if (current == &view) return true;
        auto parent = current->superview();
        current = parent.get();
    }
    return false;
}

std::shared_ptr<NSWindow> NSView::window() const {
    const NSView* root = this;
    // holder keeps each ancestor alive while root points into it, because superview() returns a
    // new shared pointer every time.
    std::shared_ptr<NSView> holder;
    while (auto parent = root->superview()) {
        holder = parent;
        root = holder.get();
    }
    if (!root->window_) return nullptr;
    std::shared_ptr<Foundation::NSObject> owner = root->windowObject_->weak_from_this().lock();
    if (!owner) return nullptr;
    // This aliasing constructor makes the result share ownership with the window's NSObject base
    // while pointing at the NSWindow.
    return std::shared_ptr<NSWindow>(std::move(owner), root->window_);
}

void NSView::addSubview(const std::shared_ptr<NSView>& view) {
    if (!view) throw Runtime::MissingArgumentException("view");
    // Refuses this view itself and any of its ancestors, which would make a cycle.
    if (isDescendantOf(*view)) throw Runtime::ArgumentException("A view cannot be added inside itself.", "view");
    if (view->window_) {
        throw Runtime::ArgumentException("A window's content view cannot become a subview.", "view");
    }
    // The local copy keeps the view alive if the caller's reference is the old superview's own
    // entry, which removeFromSuperview erases.
    std::shared_ptr<NSView> keep = view;
    // Removing first also covers re-adding a current subview: it leaves the list and comes back at
    // the end, on top.
    keep->removeFromSuperview();
    subviews_.push_back(keep);
    keep->superview_ = weak_from_this();
    // Peers are built here only when this view is already on screen; otherwise an ancestor's
    // attachPeers builds them later.
    if (peer_) {
        keep->attachPeers(Backends::Current());
        peer_->SubviewAdded(*keep->peer_, keep->frame_);
    }
}

void NSView::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // self keeps this object alive until the erase below finishes.
    auto self = weak_from_this().lock();  // the superview may hold the last reference
    detachPeers();
    superview_.reset();
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [this](const auto& v) { return v.get() == this; }),
                   siblings.end());
}

void NSView::attachPeers(Backend& backend) {
    // A view that already has a peer is left as it is, so a second call does not rebuild its
    // subtree.
    if (peer_) return;
    peer_ = makePeer(backend);
    showInPeer(*peer_);
    peer_->FrameChanged(frame_);
    for (const auto& child : subviews_) {
        child->attachPeers(backend);
        peer_->SubviewAdded(*child->peer_, child->frame_);
    }
}

std::unique_ptr<ViewPeer> NSView::makePeer(Backend& backend) { return backend.CreateViewPeer(); }

void NSView::detachPeers() {
    for (const auto& child : subviews_) child->detachPeers();
    peer_.reset();
}

void NSView::propertiesChanged() {
    if (peer_) showInPeer(*peer_);
}

}  // namespace Platform::AppKit
