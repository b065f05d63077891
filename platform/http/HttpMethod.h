#pragma once

#include <string>

namespace Platform::Http {

// An HTTP request method. Methods compare ignoring ASCII case; the text keeps the spelling it
// was created with, and the socket handler sends it upper-cased.
class HttpMethod {
public:
    // ArgumentException when the text is empty or not an HTTP token.
    explicit HttpMethod(std::string method);

    static const HttpMethod& Get();
    static const HttpMethod& Head();
    static const HttpMethod& Post();
    static const HttpMethod& Put();
    static const HttpMethod& Delete();
    static const HttpMethod& Options();
    static const HttpMethod& Trace();
    static const HttpMethod& Patch();
    static const HttpMethod& Connect();

    const std::string& Method() const { return method_; }
    std::string ToString() const { return method_; }

    bool operator==(const HttpMethod& other) const;

private:
    std::string method_;
};

}  // namespace Platform::Http
