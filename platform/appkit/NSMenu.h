#pragma once

#include "platform/appkit/NSActionHandler.h"
#include "platform/appkit/NSEvent.h"
#include "platform/appkit/NSMenuItem.h"
#include "platform/foundation/NSObject.h"

#include <memory>
#include <string>
#include <vector>

namespace Platform::AppKit {

// A menu: its items in order; an item with a submenu opens that menu.
class NSMenu : public Foundation::NSObject {
public:
    explicit NSMenu(std::string title = {});

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

    void addItem(std::shared_ptr<NSMenuItem> item);
    std::shared_ptr<NSMenuItem> addItemWithTitle(std::string title, NSActionHandler action, std::string keyEquivalent);
    void removeItem(const std::shared_ptr<NSMenuItem>& item);
    const std::vector<std::shared_ptr<NSMenuItem>>& items() const { return items_; }
    long numberOfItems() const { return static_cast<long>(items_.size()); }
    std::shared_ptr<NSMenuItem> itemAtIndex(long index) const;
    void setSubmenu(std::shared_ptr<NSMenu> menu, const std::shared_ptr<NSMenuItem>& item);

    void performActionForItemAtIndex(long index);

    // Finds the item, in this menu or its submenus (depth first), that a key event chooses,
    // and chooses it. True when an item ran its action.
    bool performKeyEquivalent(const NSEvent& event);

    // The first item (depth first) whose key equivalent matches the characters and modifiers.
    std::shared_ptr<NSMenuItem> itemWithKeyEquivalent(const std::string& characters,
                                                      NSEventModifierFlags flags = NSEventModifierFlagCommand) const;

private:
    std::string title_;
    std::vector<std::shared_ptr<NSMenuItem>> items_;
};

}  // namespace Platform::AppKit
