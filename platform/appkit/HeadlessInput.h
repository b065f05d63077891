#pragma once

#include <termios.h>

#include <memory>

namespace Platform::AppKit {

class Backend;
class NSMenuItem;

// What the user of the headless backend can type: keys from the terminal, read while the
// application loop runs, and the main menu's quit item that q and Ctrl-C choose. Main thread.
class HeadlessInput {
public:
    // backend: whose main menu holds the quit item. Not owned; must outlive this object.
    explicit HeadlessInput(const Backend& backend) : backend_(backend) {}

    // Keys are read one by one, without echo, only when we own the terminal in the foreground.
    void TakeTerminal();
    // Gives the terminal its settings back; nothing when it was not taken.
    void RestoreTerminal();
    // True while keys are read from the terminal.
    bool TerminalInput() const { return terminalInput_; }

    // The main menu's item on Command-q, or nullptr.
    std::shared_ptr<NSMenuItem> QuitItem() const;
    bool CanQuit() const { return QuitItem() != nullptr; }

private:
    const Backend& backend_;
    bool terminalInput_ = false;
    termios savedTerminal_{};
};

}  // namespace Platform::AppKit
