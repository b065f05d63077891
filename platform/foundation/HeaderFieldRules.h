#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Platform::Foundation {

// What the URL-loading system makes of header fields on the wire: which content codings of a
// response it decodes.
class HeaderFieldRules {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    HeaderFieldRules() = delete;

    // The codings asked for in Accept-Encoding, as libcurl takes the list.
    static const char* const AcceptedCodings;

    // True when every coding that the response's Content-Encoding fields name is one the platform
    // hands over decoded (gzip, deflate, br, zstd, compress) or identity. Aliases such as
    // "x-gzip" are not among them: such a body is handed over as sent. libcurl has no decoder
    // for "compress": such a body fails as undecodable rather than arriving still encoded.
    static bool IsDecodedContent(const Fields& fields);
};

}  // namespace Platform::Foundation
