/*
 * Prints a button's title to the backend console when the button is first shown and whenever its
 * title changes, adding an Enter hint while terminal input is on. Click runs the stored action.
 */
#include "platform/appkit/HeadlessButtonPeer.h"

#include "platform/appkit/HeadlessConsole.h"
#include "platform/appkit/HeadlessInput.h"

#include <utility>

namespace Platform::AppKit {

HeadlessButtonPeer::HeadlessButtonPeer(HeadlessConsole& console, const HeadlessInput& input,
                                       std::function<void()> clicked)
    : console_(console), input_(input), clicked_(std::move(clicked)) {}

void HeadlessButtonPeer::ShowButton(const ButtonLook& look) {
    // E.g. showing "OK" twice prints once; showing "Done" next prints again.
    if (!shown_ || look.Title != title_) {
        console_.Line("[ " + look.Title + " ]" + (input_.TerminalInput() ? "  (press Enter)" : ""));
    }
    // Remembered after printing so the comparison above uses the title last shown.
    shown_ = true;
    title_ = look.Title;
}

void HeadlessButtonPeer::Click() {
    // A copy: the click may remove the button, and this peer with it.
    auto clicked = clicked_;
    if (clicked) clicked();
}

}  // namespace Platform::AppKit
