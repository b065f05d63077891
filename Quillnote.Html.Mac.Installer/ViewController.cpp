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

namespace Quillnote::Html::Mac::Installer {

using namespace Platform::AppKit;
using Platform::Foundation::NSBundle;
using Platform::Foundation::NSMakeRect;

const std::string ViewController::FailureText = "Install failed. Please get in touch if this persists.";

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

bool ViewController::IsAppRunning() const {
    bool running = false;
    performSelectorOnMainThread(
        [&] {
            for (const auto& application : NSWorkspace::sharedWorkspace()->runningApplications()) {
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
    button->setAction([error](Platform::Foundation::NSObject*) { MailLink::Open(error); });
    rootView_->addSubview(button);

    progressBar_->removeFromSuperview();
}

}  // namespace Quillnote::Html::Mac::Installer
