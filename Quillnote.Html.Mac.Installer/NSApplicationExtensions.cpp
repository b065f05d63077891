#include "Quillnote.Html.Mac.Installer/NSApplicationExtensions.h"

#include "platform/appkit/NSEvent.h"
#include "platform/runtime/Exception.h"

namespace Quillnote::Html::Mac::Installer {

using namespace Platform::AppKit;

void NSApplicationExtensions::StopAndWake(NSApplication& application, Platform::Foundation::NSObject* sender) {
    if (sender == nullptr) throw Platform::Runtime::MissingArgumentException("sender");
    application.stop(sender);
    // A loop waiting for input only notices the stop with the next event.
    auto wake = NSEvent::otherEventWithType(NSEventTypeApplicationDefined, {0, 0}, 0, 0, 0, nullptr, 0, 0, 0);
    application.postEvent(wake, true);
}

}  // namespace Quillnote::Html::Mac::Installer
