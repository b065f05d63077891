#pragma once

#include "platform/appkit/Backend.h"
#include "platform/appkit/HeadlessConsole.h"

#include <signal.h>
#include <termios.h>

#include <memory>
#include <string>

namespace Platform::AppKit {

class NSMenuItem;

// The backend without a display: views live only in memory and the window's state is
// printed (HeadlessConsole). While the loop runs, Ctrl-C chooses the main menu's "q" item as
// the menu would (and interrupts as usual when there is none); on an interactive terminal
// the key q does the same and Enter clicks the key window's last button.
class HeadlessBackend : public Backend {
public:
    HeadlessBackend();
    ~HeadlessBackend() override;

    const char* Name() const override { return "headless"; }
    void Wake() override;
    bool WaitForEvents(const std::function<bool()>& takeQueuedEvent) override;
    void LoopStarted() override;
    void LoopEnded() override;
    void BeforeTerminate() override;

    std::unique_ptr<WindowPeer> CreateWindowPeer(NSWindow& window) override;
    std::unique_ptr<ViewPeer> CreateViewPeer(NSView& view) override;
    Foundation::NSRect ScreenFrame() override;

    // True while keys are read from the terminal.
    bool TerminalInput() const { return terminalInput_; }
    // True when the main menu has an item on Command-q.
    bool CanQuit() const;

private:
    // The main menu's item on Command-q, or nullptr.
    static std::shared_ptr<NSMenuItem> QuitItem();
    bool HandleInterrupt();
    bool HandleKeys(const std::string& keys);
    void RestoreTerminal();

    int wakeFd_ = -1;
    HeadlessConsole console_;
    bool interruptHandlerInstalled_ = false;
    struct sigaction previousInterrupt_ {};
    bool terminalInput_ = false;
    termios savedTerminal_{};
};

}  // namespace Platform::AppKit
