/*
 * Holds one event as values that only the two factories set and that getters read afterwards;
 * nothing changes an event once it is made. Event types and modifier flags are plain unsigned long
 * numbers. The type decides which fields carry meaning, and each modifier is one bit in the upper
 * half-word, combined with |.
 */
#pragma once

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSPoint.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Platform::AppKit {

using NSEventType = unsigned long;
// sendEvent acts on KeyDown only; all other types, ApplicationDefined included, are passed over.
inline constexpr NSEventType NSEventTypeKeyDown = 10;
inline constexpr NSEventType NSEventTypeKeyUp = 11;
inline constexpr NSEventType NSEventTypeApplicationDefined = 15;

using NSEventModifierFlags = unsigned long;
// Bits 17 to 20: Shift together with Command is 0x20000 | 0x100000 = 0x120000.
inline constexpr NSEventModifierFlags NSEventModifierFlagShift = 1UL << 17;
inline constexpr NSEventModifierFlags NSEventModifierFlagControl = 1UL << 18;
inline constexpr NSEventModifierFlags NSEventModifierFlagOption = 1UL << 19;
inline constexpr NSEventModifierFlags NSEventModifierFlagCommand = 1UL << 20;
// ANDing with this keeps bits 16 to 31, so all four flags above survive and the low 16 bits are
// cleared.
inline constexpr NSEventModifierFlags NSEventModifierFlagDeviceIndependentFlagsMask = 0xffff0000UL;

class NSEvent : public Foundation::NSObject {
public:
    // otherEventWithType:location:modifierFlags:timestamp:windowNumber:context:subtype:data1:data2:
    // context stands for the graphics context, which nothing here uses (pass nullptr).
    static std::shared_ptr<NSEvent> otherEventWithType(NSEventType type, Foundation::NSPoint location,
                                                       NSEventModifierFlags flags, double timestamp, long windowNumber,
                                                       void* context, short subtype, long data1, long data2);

    // keyEventWithType:location:modifierFlags:timestamp:windowNumber:context:characters:
    // charactersIgnoringModifiers:isARepeat:keyCode:
    static std::shared_ptr<NSEvent> keyEventWithType(NSEventType type, Foundation::NSPoint location,
                                                     NSEventModifierFlags flags, double timestamp, long windowNumber,
                                                     void* context, std::string characters,
                                                     std::string charactersIgnoringModifiers, bool isARepeat,
                                                     unsigned short keyCode);

    NSEventType type() const { return type_; }
    Foundation::NSPoint locationInWindow() const { return location_; }
    NSEventModifierFlags modifierFlags() const { return flags_; }
    double timestamp() const { return timestamp_; }
    long windowNumber() const { return windowNumber_; }
    short subtype() const { return subtype_; }
    long data1() const { return data1_; }
    long data2() const { return data2_; }
    const std::string& characters() const { return characters_; }
    const std::string& charactersIgnoringModifiers() const { return charactersIgnoringModifiers_; }
    bool isARepeat() const { return isARepeat_; }
    unsigned short keyCode() const { return keyCode_; }

    // Public so make_shared can reach it; a default event has type 0, which matches none of the
    // named types.
    NSEvent() = default;

private:
    static std::shared_ptr<NSEvent> make(NSEventType type, Foundation::NSPoint location, NSEventModifierFlags flags,
                                         double timestamp, long windowNumber);

    // Fields a factory does not set keep these defaults: zeros, empty strings and false.
    NSEventType type_ = 0;
    Foundation::NSPoint location_;
    NSEventModifierFlags flags_ = 0;
    double timestamp_ = 0;
    long windowNumber_ = 0;
    short subtype_ = 0;
    long data1_ = 0;
    long data2_ = 0;
    std::string characters_;
    std::string charactersIgnoringModifiers_;
    bool isARepeat_ = false;
    unsigned short keyCode_ = 0;
};

}  // namespace Platform::AppKit
