#pragma once

#include "platform/runtime/Exception.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Security {

// An ordered list of certificates of one kind, the common part of the two certificate
// collections. Not synchronised: fill it before sharing it.
template <typename Certificate>
class X509Collection {
public:
    using const_iterator = typename std::vector<std::shared_ptr<Certificate>>::const_iterator;

    // MissingArgumentException for null.
    void Add(std::shared_ptr<Certificate> certificate) {
        if (!certificate) throw Runtime::MissingArgumentException("certificate");
        items_.push_back(std::move(certificate));
    }

    std::size_t Count() const { return items_.size(); }
    // ArgumentOutOfRangeException past the end.
    const std::shared_ptr<Certificate>& operator[](std::size_t index) const {
        if (index >= items_.size())
            throw Runtime::ArgumentOutOfRangeException("Index was out of range.", "index");
        return items_[index];
    }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

protected:
    ~X509Collection() = default;

private:
    std::vector<std::shared_ptr<Certificate>> items_;
};

}  // namespace Platform::Security
