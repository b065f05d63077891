#pragma once

#include <string>

namespace Platform::Sentry {

// The name by which the service shows and groups a native frame, from the demangled signature:
// the qualified name without parameter list, return type and trailing qualifiers, template
// arguments as "<T>" and lambdas as "lambda". The service derives the same from a signature
// (its own trimming of native function names), except that it does not know GCC's
// "[clone .cold]" suffixes, which this drops first.
class FunctionName {
public:
    FunctionName() = delete;

    // "ns::Task<int>::Run(std::function<void ()> const&) const [clone .cold]" gives
    // "ns::Task<T>::Run". An empty signature gives "".
    static std::string Short(const std::string& signature);
};

}  // namespace Platform::Sentry
