#pragma once

#include "platform/appkit/NSFont.h"
#include "platform/appkit/NSView.h"

#include <memory>
#include <string>

namespace Platform::AppKit {

// A block of text. Starts editable, selectable and drawing its background, in the system font
// of 12 points. Making it editable makes it selectable; making it unselectable makes it
// uneditable.
class NSText : public NSView {
public:
    explicit NSText(Foundation::NSRect frame = {});

    const std::string& string() const { return string_; }
    void setString(std::string text);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    const std::shared_ptr<NSFont>& font() const { return font_; }
    void setFont(std::shared_ptr<NSFont> font);

protected:
    std::unique_ptr<ViewPeer> makePeer(Backend& backend) override;
    void showInPeer(ViewPeer& peer) override;

private:
    std::string string_;
    bool editable_ = true;
    bool selectable_ = true;
    bool drawsBackground_ = true;
    std::shared_ptr<NSFont> font_;
};

}  // namespace Platform::AppKit
