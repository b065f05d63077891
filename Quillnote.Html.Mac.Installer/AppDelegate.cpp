/*
 * Runs install mode's user interface. Once launching ends, it builds the menu and a fixed-size
 * window around one view controller, and tags error reports with the channel that the bundle's
 * name gives. It then starts the install on a worker. The worker runs the injected action, reports
 * how it ended, waits a bounded time for the report to leave, and only then hands the outcome to
 * the view controller. The menu item and the window's close button both end the process through
 * Quit.
 */
#include "Quillnote.Html.Mac.Installer/AppDelegate.h"

#include "Quillnote.Html.Mac.Installer/InstallChannel.h"
#include "Quillnote.Html.Mac.Installer/Tasks.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSMenuItem.h"
#include "platform/foundation/NSBundle.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/Task.h"
#include "platform/sentry/SentrySdk.h"
#include "updater-library/DownloadException.h"

namespace Quillnote::Html::Mac::Installer {

using namespace Platform::AppKit;
using Platform::Foundation::NSMakeRect;
using Platform::Foundation::NSObject;
using Platform::Sentry::Scope;
using Platform::Sentry::SentryLevel;
using Platform::Sentry::SentrySdk;

// With this limit the window changes at most about 5 seconds after the install returns, even when
// reports cannot be sent.
const Platform::Runtime::TimeSpan AppDelegate::ReportFlushLimit = Platform::Runtime::TimeSpan::FromSeconds(5);

// Closing the window quits, as the menu does.
class AppDelegate::QuitOnClose : public NSWindowDelegate {
public:
    bool windowShouldClose(NSWindow& sender) override { Quit(&sender); }
};

AppDelegate::AppDelegate()
    : AppDelegate([](const std::string& channel, const std::string& currentAdminUser,
                     const std::shared_ptr<ViewController>& viewController) {
          // The one view controller is passed both as the shared pointer and as the event handler
          // that Tasks::Install takes.
          Tasks::Install(channel, currentAdminUser, viewController, *viewController);
      }) {}

AppDelegate::AppDelegate(InstallAction install) : install_(std::move(install)) {}

void AppDelegate::applicationDidFinishLaunching(const Platform::Foundation::NSNotification&) { DidFinishLaunching(); }

void AppDelegate::DidFinishLaunching() {
    auto application = NSApplication::sharedApplication();
    application->setMainMenu(MainMenu());

    // The window is 460 by 84 points, titled and closable only; center() below moves it before it
    // is shown.
    window_ = std::make_shared<NSWindow>(NSMakeRect(0, 0, 460, 84), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                                         NSBackingStoreBuffered, false);
    window_->setTitle("Quillnote Installer");
    window_->setDelegate(std::make_shared<QuitOnClose>());

    viewController_ = std::make_shared<ViewController>();
    window_->setContentView(viewController_->view());
    window_->setContentViewController(viewController_);
    // The view is sized after it becomes the content, so that it fills the content view's bounds.
    viewController_->view()->setFrame(window_->contentView()->bounds());

    const std::string channel = InstallChannel::FromBundlePath(Platform::Foundation::NSBundle::mainBundle()->bundlePath());
    // This sets the tag on the global scope, so every later report of the run carries the channel,
    // including the worker's.
    SentrySdk::ConfigureScope([&](Scope& scope) { scope.SetTag("channel", channel); });

    // The worker may report before the window is on screen; it only changes views that exist.
    (void)Platform::Runtime::Async::Run(
        [install = install_, channel, user = currentAdminUser_, viewController = viewController_] {
            // The lambda holds copies of the action, channel and user, and a shared pointer to the
            // view controller. The worker therefore does not depend on this delegate, and it keeps
            // the view controller alive.
            RunInstallWorker([&] { install(channel, user, viewController); }, *viewController);
        });

    window_->center();
    window_->makeKeyAndOrderFront(nullptr);
    application->activateIgnoringOtherApps(true);
}

void AppDelegate::RunInstallWorker(const std::function<void()>& install, IInstallEventHandler& window,
                                   Platform::Runtime::TimeSpan flushLimit) {
    std::exception_ptr error;
    try {
        install();
    } catch (const Quillnote::Updater::DownloadException&) {
        // This error is kept for the window but is not sent as a report here.
        error = std::current_exception();
    } catch (...) {
        error = std::current_exception();
        SentrySdk::CaptureException(error, [](Scope& scope) { scope.SetTag("outcome", "failed"); });
    }
    // This is reached only when install returned without throwing.
    if (!error)
        SentrySdk::CaptureMessage("Install successful", SentryLevel::Info,
                                  [](Scope& scope) { scope.SetTag("outcome", "installed"); });

    SentrySdk::Flush(flushLimit.ToChrono());
    window.InstallFinished(error);
}

std::shared_ptr<NSMenu> AppDelegate::MainMenu() {
    auto applicationMenu = std::make_shared<NSMenu>();
    applicationMenu->addItem(std::make_shared<NSMenuItem>("Quit", [](NSObject* sender) { Quit(sender); }, "q"));

    auto mainMenu = std::make_shared<NSMenu>();
    auto applicationItem = std::make_shared<NSMenuItem>("", NSActionHandler{}, "");
    mainMenu->addItem(applicationItem);
    mainMenu->setSubmenu(applicationMenu, applicationItem);
    return mainMenu;
}

void AppDelegate::Quit(NSObject* sender) { NSApplication::sharedApplication()->terminate(sender); }

}  // namespace Quillnote::Html::Mac::Installer
