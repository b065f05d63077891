/*
 * Links headless view peers into a tree of raw pointers: SubviewAdded adds the links and the
 * destructor removes them in both directions. The tree is then searched for the last button to
 * click.
 */
#include "platform/appkit/HeadlessViewPeer.h"

#include <algorithm>

namespace Platform::AppKit {

HeadlessViewPeer::~HeadlessViewPeer() {
    for (auto* child : children_) child->parent_ = nullptr;
    if (!parent_) return;
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
}

void HeadlessViewPeer::SubviewAdded(ViewPeer& child, Foundation::NSRect) {
    auto& peer = static_cast<HeadlessViewPeer&>(child);
    peer.parent_ = this;
    children_.push_back(&peer);
}

HeadlessViewPeer* HeadlessViewPeer::LastButton() {
    HeadlessViewPeer* found = IsButton() ? this : nullptr;
    for (auto* child : children_) {
        // A later match replaces an earlier one, so with children A then B both holding buttons,
        // B's button wins, and any child's button wins over this view.
        if (auto* button = child->LastButton()) found = button;
    }
    return found;
}

bool HeadlessViewPeer::ClickLastButton() {
    auto* button = LastButton();
    if (!button) return false;
    button->Click();
    return true;
}

}  // namespace Platform::AppKit
