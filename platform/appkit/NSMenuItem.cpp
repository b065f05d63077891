/*
 * Holds one menu entry's title, action, key equivalent and state, runs the action when the entry
 * is chosen, and decides whether a key press matches it. Matching compares the characters without
 * regard to case and requires the event's Shift, Control, Option and Command bits to equal the
 * item's mask exactly.
 */
#include "platform/appkit/NSMenuItem.h"

#include "platform/runtime/Text.h"

#include <cctype>

namespace Platform::AppKit {

namespace {
// Only these four bits take part in matching; any other bits in the event's flags are ignored.
constexpr NSEventModifierFlags kKeyModifiers =
    NSEventModifierFlagShift | NSEventModifierFlagControl | NSEventModifierFlagOption | NSEventModifierFlagCommand;
}  // namespace

NSMenuItem::NSMenuItem(std::string title, NSActionHandler action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<NSMenuItem> NSMenuItem::separatorItem() {
    auto item = std::make_shared<NSMenuItem>("", nullptr, "");
    item->separator_ = true;
    // A separator is disabled, so performAction on it returns false.
    item->enabled_ = false;
    return item;
}

bool NSMenuItem::performAction() {
    if (!enabled_ || !action_) return false;
    // The copy lets the action call setAction on this item while it runs without destroying the
    // function that is executing.
    NSActionHandler action = action_;  // the action may replace itself
    action(this);
    return true;
}

bool NSMenuItem::matchesKeyEquivalent(const std::string& characters, NSEventModifierFlags flags) const {
    if (keyEquivalent_.empty() || separator_) return false;
    NSEventModifierFlags required = keyMask_;
    // Example: the key equivalent "S" with the default Command mask requires Command+Shift, so
    // Command alone does not match; "s" requires Command only, so Command+Shift does not match it.
    if (keyEquivalent_.size() == 1 && std::isupper(static_cast<unsigned char>(keyEquivalent_[0]))) {
        required |= NSEventModifierFlagShift;
    }
    return Runtime::Text::EqualsIgnoringCase(characters, keyEquivalent_) &&
           (flags & kKeyModifiers) == (required & kKeyModifiers);
}

}  // namespace Platform::AppKit
