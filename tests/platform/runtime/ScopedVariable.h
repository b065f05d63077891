#pragma once

#include "platform/runtime/Environment.h"

#include <optional>
#include <string>

// Sets (or, with nullopt, unsets) a variable of our own environment for one test and puts
// the old value back at the end.
class ScopedVariable {
public:
    ScopedVariable(std::string name, std::optional<std::string> value)
        : name_(std::move(name)), saved_(Platform::Runtime::Environment::GetVariable(name_)) {
        Apply(value);
    }
    ~ScopedVariable() { Apply(saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Apply(const std::optional<std::string>& value) {
        if (value)
            Platform::Runtime::Environment::SetVariable(name_, *value);
        else
            Platform::Runtime::Environment::UnsetVariable(name_);
    }

    std::string name_;
    std::optional<std::string> saved_;
};
