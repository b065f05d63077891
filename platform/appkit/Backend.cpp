/*
 * Keeps track of the key window with its peer, and of the main menu with the window peers that
 * registered to be told when it changes; setting a new menu notifies each registered peer.
 */
#include "platform/appkit/Backend.h"

#include <algorithm>
#include <utility>

namespace Platform::AppKit {

void Backend::SetKeyWindow(NSWindow* window, WindowPeer* peer) {
    keyWindow_ = window;
    // A null window also clears the peer, so KeyWindowPeer is never left pointing at a peer
    // without a window.
    keyWindowPeer_ = window ? peer : nullptr;
}

void Backend::SetMainMenu(std::shared_ptr<NSMenu> menu) {
    mainMenu_ = std::move(menu);
    for (auto* window : menuWindows_) window->MenuChanged(mainMenu_);
}

void Backend::AddMenuWindow(WindowPeer* peer) { menuWindows_.push_back(peer); }

void Backend::RemoveMenuWindow(WindowPeer* peer) {
    // Removes every entry equal to peer; AddMenuWindow does not check for duplicates, so a peer
    // added twice is dropped completely in one call.
    menuWindows_.erase(std::remove(menuWindows_.begin(), menuWindows_.end(), peer), menuWindows_.end());
}

}  // namespace Platform::AppKit
