#pragma once

#include "platform/foundation/NSObject.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace Platform::Foundation {

// An ordered, immutable list of objects of any kind.
class NSArray : public NSObject {
public:
    using Element = std::shared_ptr<NSObject>;

    NSArray() = default;
    explicit NSArray(std::vector<Element> elements) : elements_(std::move(elements)) {}
    NSArray(std::initializer_list<Element> elements) : elements_(elements) {}

    static std::shared_ptr<NSArray> arrayWithObjects(std::vector<Element> elements);

    std::size_t count() const { return elements_.size(); }
    // OutOfRange (std::out_of_range) past the end, as the platform raises a range exception.
    const Element& objectAtIndex(std::size_t index) const { return elements_.at(index); }
    // The element as T, or nullptr when it is of another kind.
    template <typename T>
    std::shared_ptr<T> objectAtIndex(std::size_t index) const {
        return std::dynamic_pointer_cast<T>(elements_.at(index));
    }
    Element firstObject() const { return elements_.empty() ? nullptr : elements_.front(); }

    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }

private:
    std::vector<Element> elements_;
};

}  // namespace Platform::Foundation
