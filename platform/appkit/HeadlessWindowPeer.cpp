/*
 * Announces the window's title on the console and remembers the content view's peer for Enter.
 */
#include "platform/appkit/HeadlessWindowPeer.h"

#include "platform/appkit/HeadlessConsole.h"
#include "platform/appkit/HeadlessInput.h"
#include "platform/appkit/HeadlessViewPeer.h"

namespace Platform::AppKit {

HeadlessWindowPeer::HeadlessWindowPeer(const Setup& setup, HeadlessConsole& console, const HeadlessInput& input)
    : console_(console), input_(input) {
    TitleChanged(setup.Title);
}

void HeadlessWindowPeer::TitleChanged(const std::string& title) {
    // The hint appears only while keys come from the terminal and the main menu has an item on q.
    std::string hint = input_.TerminalInput() && input_.CanQuit() ? "   (q quits)" : "";
    console_.Line("== " + title + " ==" + hint);
}

void HeadlessWindowPeer::ContentViewChanged(ViewPeer* content) {
    // Every view peer of this backend is a HeadlessViewPeer.
    content_ = static_cast<HeadlessViewPeer*>(content);
}

}  // namespace Platform::AppKit
