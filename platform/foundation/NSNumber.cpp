/*
 * Factories and conversions for the three kinds a number can hold. Each accessor visits the
 * variant and converts, and equality picks double or integer comparison by kind.
 */
#include "platform/foundation/NSNumber.h"

#include <charconv>

namespace Platform::Foundation {

std::shared_ptr<NSNumber> NSNumber::numberWithBool(bool value) { return std::make_shared<NSNumber>(Value(value)); }

std::shared_ptr<NSNumber> NSNumber::numberWithInt(int value) {
    // An int widens to int64_t, so it is stored as an integer, not a truth value.
    return std::make_shared<NSNumber>(Value(static_cast<int64_t>(value)));
}

std::shared_ptr<NSNumber> NSNumber::numberWithLongLong(int64_t value) { return std::make_shared<NSNumber>(Value(value)); }

std::shared_ptr<NSNumber> NSNumber::numberWithDouble(double value) { return std::make_shared<NSNumber>(Value(value)); }

bool NSNumber::boolValue() const {
    // Works for bool too, since true != 0.
    return std::visit([](auto v) { return v != 0; }, value_);
}

int64_t NSNumber::longLongValue() const {
    // A double is truncated toward zero: 2.9 gives 2, -2.9 gives -2.
    return std::visit([](auto v) { return static_cast<int64_t>(v); }, value_);
}

// Only the low 32 bits survive: 4294967297 (2^32 + 1) gives 1.
int NSNumber::intValue() const { return static_cast<int>(static_cast<uint32_t>(longLongValue())); }

double NSNumber::doubleValue() const {
    return std::visit([](auto v) { return static_cast<double>(v); }, value_);
}

std::string NSNumber::stringValue() const {
    if (const auto* d = std::get_if<double>(&value_)) {
        char buffer[32];
        // Without a format, to_chars writes the shortest text that reads back to the same double,
        // so 0.1 gives "0.1".
        auto result = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return std::string(buffer, result.ptr);
    }
    // Truth values go through longLongValue, giving "1" or "0".
    return std::to_string(longLongValue());
}

bool NSNumber::isEqualToNumber(const NSNumber& other) const {
    // If either side is a double, both compare as doubles, so 1 equals 1.0 and true equals 1.
    if (std::holds_alternative<double>(value_) || std::holds_alternative<double>(other.value_))
        return doubleValue() == other.doubleValue();
    return longLongValue() == other.longLongValue();
}

}  // namespace Platform::Foundation
