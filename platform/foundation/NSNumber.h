#pragma once

#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace Platform::Foundation {

// A truth value, an integer or a floating-point number as an object. Every accessor converts:
// a truth value reads as 1 or 0, a number as a truth value when it is not 0.
class NSNumber : public NSObject {
public:
    using Value = std::variant<bool, int64_t, double>;

    explicit NSNumber(Value value) : value_(value) {}
    static std::shared_ptr<NSNumber> numberWithBool(bool value);
    static std::shared_ptr<NSNumber> numberWithInt(int value);
    static std::shared_ptr<NSNumber> numberWithLongLong(int64_t value);
    static std::shared_ptr<NSNumber> numberWithDouble(double value);

    bool boolValue() const;
    int intValue() const;  // truncated to 32 bits as the platform does
    int64_t longLongValue() const;
    double doubleValue() const;
    // "1"/"0" for truth values, decimal digits for integers, the shortest exact text for doubles.
    std::string stringValue() const;

    bool isBool() const { return std::holds_alternative<bool>(value_); }
    const Value& value() const { return value_; }
    // Equal when the numeric values are equal, whatever their kinds.
    bool isEqualToNumber(const NSNumber& other) const;

private:
    Value value_;
};

}  // namespace Platform::Foundation
