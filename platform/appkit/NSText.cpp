/*
 * Keeps a text view's string, editable and selectable flags, background flag and font, and sends
 * them to a text peer. The editable and selectable setters change the other flag when needed, so
 * an editable text is always selectable.
 */
#include "platform/appkit/NSText.h"

#include "platform/appkit/Backend.h"

namespace Platform::AppKit {

NSText::NSText(Foundation::NSRect frame) : NSView(frame), font_(NSFont::systemFontOfSize(12)) {}

std::unique_ptr<ViewPeer> NSText::makePeer(Backend& backend) { return backend.CreateTextPeer(); }

void NSText::showInPeer(ViewPeer& peer) {
    // The peer gets the selectable flag and the font's point size; editable_ is not passed.
    peer.ShowText({string_, selectable_, font_->pointSize(), drawsBackground_});
}

void NSText::setString(std::string text) { updateProperty(string_, std::move(text)); }

void NSText::setEditable(bool editable) {
    editable_ = editable;
    // These two setters call propertiesChanged every time, so the peer is shown the settings again
    // even when nothing changed.
    if (editable) selectable_ = true;
    propertiesChanged();
}

void NSText::setSelectable(bool selectable) {
    selectable_ = selectable;
    if (!selectable) editable_ = false;
    propertiesChanged();
}

void NSText::setDrawsBackground(bool draws) { updateProperty(drawsBackground_, draws); }

void NSText::setFont(std::shared_ptr<NSFont> font) {
    // A null font falls back to the 12-point system font, so font_ is never null.
    font_ = font ? std::move(font) : NSFont::systemFontOfSize(12);
    propertiesChanged();
}

}  // namespace Platform::AppKit
