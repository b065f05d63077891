/*
 * Checks that a method's text is a non-empty HTTP token and provides one shared instance for each
 * standard method.
 */
#include "platform/http/HttpMethod.h"

#include "platform/http/HttpRules.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"

namespace Platform::Http {

using Platform::Runtime::ArgumentException;
using Platform::Runtime::Text;

HttpMethod::HttpMethod(std::string method) : method_(std::move(method)) {
    if (method_.empty()) throw ArgumentException("The value cannot be an empty string.", "method");
    if (!HttpRules::IsToken(method_)) throw ArgumentException("The format of the HTTP method is invalid.", "method");
}

// Each accessor returns a function-local static that is built on its first call; C++ initializes
// it once even when first calls run concurrently, and every later call returns the same object.
#define PLATFORM_HTTP_KNOWN_METHOD(Name, Text)   \
    const HttpMethod& HttpMethod::Name() {       \
        static const HttpMethod method(Text);    \
        return method;                           \
    }

PLATFORM_HTTP_KNOWN_METHOD(Get, "GET")
PLATFORM_HTTP_KNOWN_METHOD(Head, "HEAD")
PLATFORM_HTTP_KNOWN_METHOD(Post, "POST")
PLATFORM_HTTP_KNOWN_METHOD(Put, "PUT")
PLATFORM_HTTP_KNOWN_METHOD(Delete, "DELETE")
PLATFORM_HTTP_KNOWN_METHOD(Options, "OPTIONS")
PLATFORM_HTTP_KNOWN_METHOD(Trace, "TRACE")
PLATFORM_HTTP_KNOWN_METHOD(Patch, "PATCH")
PLATFORM_HTTP_KNOWN_METHOD(Connect, "CONNECT")

#undef PLATFORM_HTTP_KNOWN_METHOD

bool HttpMethod::operator==(const HttpMethod& other) const { return Text::EqualsIgnoringCase(method_, other.method_); }

}  // namespace Platform::Http
