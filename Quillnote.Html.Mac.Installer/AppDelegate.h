#pragma once

#include "Quillnote.Html.Mac.Installer/IInstallEventHandler.h"
#include "Quillnote.Html.Mac.Installer/ViewController.h"
#include "platform/appkit/NSApplicationDelegate.h"
#include "platform/appkit/NSMenu.h"
#include "platform/appkit/NSWindow.h"
#include "platform/foundation/NSNotification.h"
#include "platform/runtime/TimeSpan.h"

#include <functional>
#include <memory>
#include <string>

namespace Quillnote::Html::Mac::Installer {

// Install mode's application delegate: once the application has launched it builds the menu and
// the window, picks the release channel and runs the install flow on a worker.
class AppDelegate : public Platform::AppKit::NSApplicationDelegate {
public:
    // What the install worker runs for the channel; by default Tasks::Install with the view
    // controller listening to both the download and the flow.
    using InstallAction = std::function<void(const std::string& channel, const std::string& currentAdminUser,
                                             const std::shared_ptr<ViewController>& viewController)>;

    // How long the worker waits for the report of the outcome to be sent before the window changes.
    static const Platform::Runtime::TimeSpan ReportFlushLimit;

    AppDelegate();
    explicit AppDelegate(InstallAction install);

    // The administrator user handed to the install flow; set before the loop runs.
    const std::string& CurrentAdminUser() const { return currentAdminUser_; }
    void SetCurrentAdminUser(std::string user) { currentAdminUser_ = std::move(user); }

    void applicationDidFinishLaunching(const Platform::Foundation::NSNotification& notification) override;
    // Main thread: menu, window and view controller, channel tag, install worker, window shown.
    void DidFinishLaunching();

    // Null until the application has launched.
    const std::shared_ptr<Platform::AppKit::NSWindow>& Window() const { return window_; }
    const std::shared_ptr<ViewController>& Controller() const { return viewController_; }

    // The install worker's body: runs the install, reports how it ended (a DownloadException was
    // reported by the flow already), waits up to flushLimit for the report to leave, and tells
    // the window.
    static void RunInstallWorker(const std::function<void()>& install, IInstallEventHandler& window,
                                 Platform::Runtime::TimeSpan flushLimit = ReportFlushLimit);

    // The menu whose only item "Quit" (key "q") runs Quit.
    static std::shared_ptr<Platform::AppKit::NSMenu> MainMenu();
    // The quit action of the menu item and the window's close button: ends the process at once.
    [[noreturn]] static void Quit(Platform::Foundation::NSObject* sender);

private:
    class QuitOnClose;

    std::string currentAdminUser_;
    std::shared_ptr<Platform::AppKit::NSWindow> window_;
    std::shared_ptr<ViewController> viewController_;
    InstallAction install_;
};

}  // namespace Quillnote::Html::Mac::Installer
