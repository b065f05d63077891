#pragma once

#include "platform/appkit/ViewPeer.h"

#include <vector>

namespace Platform::AppKit {

// A view in the headless backend: nothing is shown of a plain view; it keeps its subviews'
// peers, back to front, so that Enter can find the window's last button.
class HeadlessViewPeer : public ViewPeer {
public:
    HeadlessViewPeer() = default;
    ~HeadlessViewPeer() override;
    HeadlessViewPeer(const HeadlessViewPeer&) = delete;
    HeadlessViewPeer& operator=(const HeadlessViewPeer&) = delete;

    void FrameChanged(Foundation::NSRect) override {}
    void SubviewAdded(ViewPeer& child, Foundation::NSRect childFrame) override;
    void PlaceSubview(ViewPeer&, Foundation::NSRect) override {}

    // Clicks the last button (depth first, back to front) of this view's tree, this view
    // included; false when there is none.
    bool ClickLastButton();

protected:
    virtual bool IsButton() const { return false; }
    virtual void Click() {}

private:
    HeadlessViewPeer* LastButton();

    // Every peer of the headless backend is a HeadlessViewPeer; a child leaves the list when
    // it is destroyed, always before its parent.
    HeadlessViewPeer* parent_ = nullptr;
    std::vector<HeadlessViewPeer*> children_;
};

}  // namespace Platform::AppKit
