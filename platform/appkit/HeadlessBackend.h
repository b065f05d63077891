#pragma once

#include "platform/appkit/Backend.h"
#include "platform/appkit/HeadlessConsole.h"
#include "platform/appkit/HeadlessInput.h"

#include <signal.h>

#include <memory>
#include <string>

namespace Platform::AppKit {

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
    bool WaitForEvents(const std::function<bool()>& takeQueuedEvent, const EventSink& sendEvent) override;
    void LoopStarted() override;
    void LoopEnded() override;
    void BeforeTerminate() override;

    std::unique_ptr<WindowPeer> CreateWindowPeer(const WindowPeer::Setup& setup) override;
    std::unique_ptr<ViewPeer> CreateViewPeer() override;
    std::unique_ptr<ViewPeer> CreateButtonPeer(std::function<void()> clicked) override;
    std::unique_ptr<ViewPeer> CreateTextPeer() override;
    std::unique_ptr<ViewPeer> CreateProgressIndicatorPeer(bool spinning) override;
    std::unique_ptr<ViewPeer> CreateImageViewPeer() override;
    Foundation::NSRect ScreenFrame() override;

private:
    bool HandleInterrupt();
    bool HandleKeys(const std::string& keys, const EventSink& sendEvent);

    int wakeFd_ = -1;
    HeadlessConsole console_;
    HeadlessInput input_{*this};
    bool interruptHandlerInstalled_ = false;
    struct sigaction previousInterrupt_ {};
};

}  // namespace Platform::AppKit
