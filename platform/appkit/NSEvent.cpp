/*
 * Builds events through make, which fills the fields every event has. Each public factory then
 * sets only the fields of its own kind and leaves the rest at their defaults.
 */
#include "platform/appkit/NSEvent.h"

namespace Platform::AppKit {

std::shared_ptr<NSEvent> NSEvent::make(NSEventType type, Foundation::NSPoint location, NSEventModifierFlags flags,
                                       double timestamp, long windowNumber) {
    // make_shared needs the public default constructor.
    auto event = std::make_shared<NSEvent>();
    event->type_ = type;
    event->location_ = location;
    event->flags_ = flags;
    event->timestamp_ = timestamp;
    event->windowNumber_ = windowNumber;
    return event;
}

// context is accepted and never stored.
std::shared_ptr<NSEvent> NSEvent::otherEventWithType(NSEventType type, Foundation::NSPoint location,
                                                     NSEventModifierFlags flags, double timestamp, long windowNumber,
                                                     void* /*context*/, short subtype, long data1, long data2) {
    // An event built here keeps empty characters, isARepeat false and keyCode 0.
    auto event = make(type, location, flags, timestamp, windowNumber);
    event->subtype_ = subtype;
    event->data1_ = data1;
    event->data2_ = data2;
    return event;
}

std::shared_ptr<NSEvent> NSEvent::keyEventWithType(NSEventType type, Foundation::NSPoint location,
                                                   NSEventModifierFlags flags, double timestamp, long windowNumber,
                                                   void* /*context*/, std::string characters,
                                                   std::string charactersIgnoringModifiers, bool isARepeat,
                                                   unsigned short keyCode) {
    // Subtype, data1 and data2 stay 0 for a key event.
    auto event = make(type, location, flags, timestamp, windowNumber);
    event->characters_ = std::move(characters);
    event->charactersIgnoringModifiers_ = std::move(charactersIgnoringModifiers);
    event->isARepeat_ = isARepeat;
    event->keyCode_ = keyCode;
    return event;
}

}  // namespace Platform::AppKit
