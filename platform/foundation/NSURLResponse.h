#pragma once

#include "platform/foundation/NSObject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Platform::Foundation {

class NSURL;

// The metadata of a loaded URL: where it came from, its type and the announced length.
class NSURLResponse : public NSObject {
public:
    NSURLResponse(std::shared_ptr<NSURL> url, std::string mimeType, int64_t expectedContentLength,
                  std::string textEncodingName);

    const std::shared_ptr<NSURL>& URL() const { return url_; }
    // Lower case, without parameters; "" when unknown.
    const std::string& MIMEType() const { return mimeType_; }
    // -1 when unknown.
    int64_t expectedContentLength() const { return expectedContentLength_; }
    // The charset parameter; "" when none.
    const std::string& textEncodingName() const { return textEncodingName_; }

private:
    std::shared_ptr<NSURL> url_;
    std::string mimeType_;
    int64_t expectedContentLength_;
    std::string textEncodingName_;
};

}  // namespace Platform::Foundation
