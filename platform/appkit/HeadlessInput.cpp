/*
 * Switches the terminal to reading keys one by one without echo, and back again, and looks up the
 * main menu's quit item. TakeTerminal saves the settings that RestoreTerminal puts back;
 * terminalInput_ is set only when the switch succeeded.
 */
#include "platform/appkit/HeadlessInput.h"

#include "platform/appkit/Backend.h"
#include "platform/appkit/NSMenu.h"

#include <unistd.h>

namespace Platform::AppKit {

void HeadlessInput::TakeTerminal() {
    // Only a process in the terminal's foreground group changes its settings; otherwise nothing is
    // taken and keys are not read.
    if (isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp() &&
        tcgetattr(STDIN_FILENO, &savedTerminal_) == 0) {
        termios raw = savedTerminal_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminalInput_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
}

void HeadlessInput::RestoreTerminal() {
    if (!terminalInput_) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal_);
    terminalInput_ = false;
}

std::shared_ptr<NSMenuItem> HeadlessInput::QuitItem() const {
    const auto& menu = backend_.MainMenu();
    return menu ? menu->itemWithKeyEquivalent("q") : nullptr;
}

}  // namespace Platform::AppKit
