/*
 * Builds the installer window's view, with a progress bar, an activity line and the application
 * icon, and receives the install's events. The event methods can be called from any thread: each
 * hands its work to the main thread and waits for it, so UI objects are touched only there and
 * values captured by reference stay alive. When the install ends, it either records the installed
 * application for launch and stops the application, or shows the failure with a button that sends
 * details by mail.
 */
#include "Quillnote.Html.Mac.Installer/ViewController.h"

#include "Quillnote.Html.Mac.Installer/Constants.h"
#include "Quillnote.Html.Mac.Installer/MailLink.h"
#include "Quillnote.Html.Mac.Installer/NSApplicationExtensions.h"
#include "Quillnote.Html.Mac.Installer/Program.h"
#include "platform/appkit/NSApplication.h"
#include "platform/appkit/NSButton.h"
#include "platform/appkit/NSFont.h"
#include "platform/appkit/NSImage.h"
#include "platform/appkit/NSImageView.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/foundation/NSBundle.h"

#include <cstdio>
#include <string_view>

namespace Quillnote::Html::Mac::Installer {

using namespace Platform::AppKit;
using Platform::Foundation::NSBundle;
using Platform::Foundation::NSMakeRect;

const std::string ViewController::FailureText = "Install failed. Please get in touch if this persists.";
// Shown when no mail program takes the message; it gives the support address instead.
const std::string ViewController::MailNotOpenedText =
    std::string("Couldn't open your mail app. Please write to ") + MailLink::SupportAddress +
    " and include the details below.";

namespace {

// The mail action: the user's mail program with the message written; without one, the address
// in the window, and in the terminal view also the message to copy.
void SendDetails(NSText& activityText, const std::exception_ptr& error) {
    if (MailLink::Open(error)) return;
    // If the text is already shown, a second press neither rewrites it nor prints the details
    // again.
    if (activityText.string() == ViewController::MailNotOpenedText) return;
    activityText.setString(ViewController::MailNotOpenedText);
    // Without a window the message goes to standard output so the user can copy it.
    if (std::string_view(NSApplication::sharedApplication()->backendName()) == "headless") {
        const std::string text = MailLink::AsText(error);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace

ViewController::ViewController() {
    rootView_ = std::make_shared<NSView>();

    progressBar_ = std::make_shared<NSProgressIndicator>(NSMakeRect(84, 0, 354, 62));
    progressBar_->setStyle(NSProgressIndicatorStyleBar);
    progressBar_->setIndeterminate(false);
    progressBar_->setDoubleValue(0);
    rootView_->addSubview(progressBar_);

    activityText_ = std::make_shared<NSText>(NSMakeRect(80, 25, 300, 40));
    activityText_->setEditable(false);
    activityText_->setSelectable(false);
    activityText_->setDrawsBackground(false);
    activityText_->setFont(NSFont::systemFontOfSize(13));
    rootView_->addSubview(activityText_);

    auto icon = std::make_shared<NSImageView>(NSMakeRect(19, 19, 48, 48));
    if (auto path = NSBundle::mainBundle()->pathForResource("App", "icns"))
        icon->setImage(NSImage::initWithContentsOfFile(*path));
    rootView_->addSubview(icon);

    setView(rootView_);
}

void ViewController::ProgressChanged(int percent) {
    performSelectorOnMainThread([&] { progressBar_->setDoubleValue(percent); }, true);
}

void ViewController::ActivityChanged(const std::string& text) {
    performSelectorOnMainThread([&] { activityText_->setString(text); }, true);
}

// running is written on the main thread and read after the call, so this relies on the call
// waiting for the block.
bool ViewController::IsAppRunning() const {
    bool running = false;
    performSelectorOnMainThread(
        [&] {
            for (const auto& application : NSWorkspace::sharedWorkspace()->runningApplications()) {
                // Any running application with the product's bundle identifier counts, wherever it
                // was launched from.
                if (application->bundleIdentifier() == Constants::ProductBundleIdentifier) {
                    running = true;
                    break;
                }
            }
        },
        true);
    return running;
}

void ViewController::InstallFinished(std::exception_ptr error) {
    performSelectorOnMainThread(
        [&] {
            if (error) {
                ShowFailure(error);
            } else {
                // Only a successful install launches the installed application on exit.
                Program::SetAppPathToLaunchOnExit(Constants::InstalledAppPath);
                NSApplicationExtensions::StopAndWake(*NSApplication::sharedApplication(), this);
            }
        },
        true);
}

void ViewController::ShowFailure(const std::exception_ptr& error) {
    activityText_->setString(FailureText);

    auto button = std::make_shared<NSButton>(NSMakeRect(80, 18, 140, 24));
    button->setBezelStyle(NSBezelStyleRounded);
    button->setTitle("Send us details");
    // The action keeps its own copies of the text view pointer and the error, since it runs long
    // after this call returns.
    button->setAction([text = activityText_, error](Platform::Foundation::NSObject*) { SendDetails(*text, error); });
    rootView_->addSubview(button);

    // The failure text and button take the progress bar's place.
    progressBar_->removeFromSuperview();
}

}  // namespace Quillnote::Html::Mac::Installer
