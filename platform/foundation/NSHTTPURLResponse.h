#pragma once

#include "platform/foundation/NSURLResponse.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Foundation {

class NSDictionary;

// The response of an HTTP server. Header fields stay as the server sent them (names as
// written, Content-Encoding and Content-Length describing the bytes on the wire); a field
// sent on several lines has its values joined by ", ".
class NSHTTPURLResponse : public NSURLResponse {
public:
    // fields: the header lines in the order received.
    NSHTTPURLResponse(std::shared_ptr<NSURL> url, long statusCode,
                      const std::vector<std::pair<std::string, std::string>>& fields);

    long statusCode() const { return statusCode_; }
    // NSString values under the names as first written.
    const std::shared_ptr<NSDictionary>& allHeaderFields() const { return headers_; }
    // The field's value, its name compared ignoring case; none when absent.
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;

private:
    // The fields joined, and the media type and charset of their Content-Type.
    struct Parsed;
    static Parsed Parse(const std::vector<std::pair<std::string, std::string>>& fields);
    NSHTTPURLResponse(std::shared_ptr<NSURL> url, long statusCode, Parsed parsed);

    long statusCode_;
    std::shared_ptr<NSDictionary> headers_;
};

}  // namespace Platform::Foundation
