#include "platform/appkit/HeadlessWindowPeer.h"

#include "platform/appkit/HeadlessBackend.h"
#include "platform/appkit/HeadlessConsole.h"
#include "platform/appkit/NSWindow.h"

namespace Platform::AppKit {

HeadlessWindowPeer::HeadlessWindowPeer(NSWindow& window, HeadlessConsole& console, const HeadlessBackend& backend)
    : window_(window), console_(console), backend_(backend) {
    TitleChanged();
}

void HeadlessWindowPeer::TitleChanged() {
    std::string hint = backend_.TerminalInput() && backend_.CanQuit() ? "   (q quits)" : "";
    console_.Line("== " + window_.title() + " ==" + hint);
}

}  // namespace Platform::AppKit
