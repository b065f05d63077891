#pragma once

#include "Quillnote.Html.Mac.Installer/IInstallEventHandler.h"
#include "platform/appkit/NSProgressIndicator.h"
#include "platform/appkit/NSText.h"
#include "platform/appkit/NSView.h"
#include "platform/appkit/NSViewController.h"
#include "updater-library/IDownloadEventHandler.h"

#include <exception>
#include <memory>
#include <string>

namespace Quillnote::Html::Mac::Installer {

// The views of the installer window: the icon, a progress bar and one line of activity text,
// and after a failure a button that opens an e-mail to support. Receives what the install flow
// reports; every operation may be called from any thread, runs its work on the main thread and
// returns once the work is done.
class ViewController : public Platform::AppKit::NSViewController,
                       public IInstallEventHandler,
                       public Quillnote::Updater::IDownloadEventHandler {
public:
    static const std::string FailureText;
    // Shown instead when "Send us details" finds no mail program to open.
    static const std::string MailNotOpenedText;

    // Builds the views; on the main thread.
    ViewController();

    void ProgressChanged(int percent) override;
    void ActivityChanged(const std::string& text) override;
    bool IsAppRunning() const override;
    // With an error: the failure view, and the window stays. Without: records the installed
    // application to be opened at exit and stops the application loop.
    void InstallFinished(std::exception_ptr error) override;

    // Main thread only.
    const std::shared_ptr<Platform::AppKit::NSView>& RootView() const { return rootView_; }
    const std::shared_ptr<Platform::AppKit::NSProgressIndicator>& ProgressBar() const { return progressBar_; }
    const std::shared_ptr<Platform::AppKit::NSText>& ActivityText() const { return activityText_; }

private:
    void ShowFailure(const std::exception_ptr& error);

    std::shared_ptr<Platform::AppKit::NSView> rootView_;
    std::shared_ptr<Platform::AppKit::NSProgressIndicator> progressBar_;
    std::shared_ptr<Platform::AppKit::NSText> activityText_;
};

}  // namespace Quillnote::Html::Mac::Installer
