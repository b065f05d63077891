#pragma once

#include <exception>
#include <string>

namespace Quillnote::Html::Mac::Installer {

// What the install flow tells the window, and what it asks of it. Every member may be called
// from any thread and returns only once it has taken effect.
class IInstallEventHandler {
public:
    virtual ~IInstallEventHandler() = default;

    // Shows the text as the current activity.
    virtual void ActivityChanged(const std::string& text) = 0;
    // True while an application with the product's bundle identifier runs; looked at anew on
    // every call.
    virtual bool IsAppRunning() const = 0;
    // The flow has ended: with its error, or a null error on success. Called by the
    // application delegate once the flow has returned, never by the flow itself.
    virtual void InstallFinished(std::exception_ptr error) = 0;
};

}  // namespace Quillnote::Html::Mac::Installer
