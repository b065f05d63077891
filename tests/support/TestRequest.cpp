/*
 * Looks up a header by name, ignoring case, and returns the first match or an empty string.
 */
#include "tests/support/TestRequest.h"

#include <boost/beast/core/string.hpp>

namespace Quillnote::Testing {

std::string TestRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : Headers)
        if (boost::beast::iequals(key, name)) return value;
    return {};
}

}  // namespace Quillnote::Testing
