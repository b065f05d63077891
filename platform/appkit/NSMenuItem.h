#pragma once

#include "platform/appkit/NSActionHandler.h"
#include "platform/appkit/NSEvent.h"
#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>

namespace Platform::AppKit {

class NSMenu;

class NSMenuItem : public Foundation::NSObject {
public:
    // initWithTitle:action:keyEquivalent:. The key equivalent is used with Command (Control
    // on Linux); an upper-case letter adds Shift.
    NSMenuItem(std::string title, NSActionHandler action, std::string keyEquivalent);
    static std::shared_ptr<NSMenuItem> separatorItem();

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
    NSEventModifierFlags keyEquivalentModifierMask() const { return keyMask_; }
    void setKeyEquivalentModifierMask(NSEventModifierFlags mask) { keyMask_ = mask; }
    const NSActionHandler& action() const { return action_; }
    void setAction(NSActionHandler action) { action_ = std::move(action); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSeparatorItem() const { return separator_; }
    const std::shared_ptr<NSMenu>& submenu() const { return submenu_; }
    void setSubmenu(std::shared_ptr<NSMenu> submenu) { submenu_ = std::move(submenu); }
    bool hasSubmenu() const { return submenu_ != nullptr; }

    // Chooses the item: runs its action with the item as sender. False (nothing run) when it
    // is disabled or has no action.
    bool performAction();

    // True when a key event with these characters and modifiers chooses this item.
    bool matchesKeyEquivalent(const std::string& characters, NSEventModifierFlags flags) const;

private:
    std::string title_;
    NSActionHandler action_;
    std::string keyEquivalent_;
    NSEventModifierFlags keyMask_ = NSEventModifierFlagCommand;
    bool enabled_ = true;
    bool separator_ = false;
    std::shared_ptr<NSMenu> submenu_;
};

}  // namespace Platform::AppKit
