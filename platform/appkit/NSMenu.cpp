/*
 * Keeps a menu's items in order as shared items and matches key events against them. The
 * key-equivalent search walks the items in order and goes into each item's submenu before moving
 * on, so the first match in depth-first order wins. Index access is bounds-checked and throws for
 * an index out of range, and adding a null item throws.
 */
#include "platform/appkit/NSMenu.h"

#include "platform/runtime/Exception.h"

#include <algorithm>

namespace Platform::AppKit {

NSMenu::NSMenu(std::string title) : title_(std::move(title)) {}

void NSMenu::addItem(std::shared_ptr<NSMenuItem> item) {
    if (!item) throw Runtime::MissingArgumentException("item");
    items_.push_back(std::move(item));
}

std::shared_ptr<NSMenuItem> NSMenu::addItemWithTitle(std::string title, NSActionHandler action,
                                                     std::string keyEquivalent) {
    auto item = std::make_shared<NSMenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
    items_.push_back(item);
    return item;
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
    // Removes every entry equal to this pointer, so an item added twice is removed entirely; a
    // pointer that is not in the list leaves it unchanged.
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

std::shared_ptr<NSMenuItem> NSMenu::itemAtIndex(long index) const {
    if (index < 0 || index >= numberOfItems()) {
        throw Runtime::ArgumentOutOfRangeException("No menu item at index " + std::to_string(index) + ".", "index");
    }
    return items_[static_cast<size_t>(index)];
}

void NSMenu::setSubmenu(std::shared_ptr<NSMenu> menu, const std::shared_ptr<NSMenuItem>& item) {
    if (!item) throw Runtime::MissingArgumentException("item");
    item->setSubmenu(std::move(menu));
}

void NSMenu::performActionForItemAtIndex(long index) { itemAtIndex(index)->performAction(); }

std::shared_ptr<NSMenuItem> NSMenu::itemWithKeyEquivalent(const std::string& characters,
                                                          NSEventModifierFlags flags) const {
    for (const auto& item : items_) {
        // An item with a submenu is searched only through that submenu; its own key equivalent is
        // never checked here.
        if (item->submenu()) {
            if (auto found = item->submenu()->itemWithKeyEquivalent(characters, flags)) return found;
        } else if (item->matchesKeyEquivalent(characters, flags)) {
            return item;
        }
    }
    return nullptr;
}

bool NSMenu::performKeyEquivalent(const NSEvent& event) {
    // Only key-down events can choose an item; any other event returns false without a search.
    if (event.type() != NSEventTypeKeyDown) return false;
    auto item = itemWithKeyEquivalent(event.charactersIgnoringModifiers(), event.modifierFlags());
    // A match that is disabled or has no action still ends the search, so the result is false and
    // later matches are not tried.
    return item && item->performAction();
}

}  // namespace Platform::AppKit
