#include "platform/appkit/HeadlessViewPeer.h"

#include "platform/appkit/HeadlessBackend.h"
#include "platform/appkit/HeadlessConsole.h"
#include "platform/appkit/NSButton.h"
#include "platform/appkit/NSProgressIndicator.h"
#include "platform/appkit/NSText.h"

#include <cmath>

namespace Platform::AppKit {

HeadlessViewPeer::HeadlessViewPeer(NSView& view, HeadlessConsole& console, const HeadlessBackend& backend)
    : view_(view), console_(console), backend_(backend) {
    Show(true);
}

void HeadlessViewPeer::PropertiesChanged() { Show(false); }

void HeadlessViewPeer::Show(bool initial) {
    if (auto* bar = dynamic_cast<NSProgressIndicator*>(&view_)) {
        if (bar->isIndeterminate() || bar->style() != NSProgressIndicatorStyleBar) return;
        int percent = static_cast<int>(std::floor(bar->fraction() * 100 + 1e-9));
        if (percent != percent_ || (initial && percent > 0)) console_.Progress(percent);
        percent_ = percent;
    } else if (auto* text = dynamic_cast<NSText*>(&view_)) {
        if (text->string() != text_ && !text->string().empty()) console_.Line(text->string());
        text_ = text->string();
    } else if (auto* button = dynamic_cast<NSButton*>(&view_)) {
        if (initial || button->title() != text_) {
            console_.Line("[ " + button->title() + " ]" + (backend_.TerminalInput() ? "  (press Enter)" : ""));
        }
        text_ = button->title();
    }
}

}  // namespace Platform::AppKit
