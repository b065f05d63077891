#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Platform::Foundation {

class NSURLRequest;

// What the URL-loading system makes of header fields on the wire: which request fields it may
// send at all, which content codings of a response it decodes, and when a response's length
// cannot be known.
class HeaderFieldRules {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    HeaderFieldRules() = delete;

    // The codings asked for in Accept-Encoding, as libcurl takes the list.
    static const char* const AcceptedCodings;

    // A character of a token (field names, authentication schemes): a visible ASCII character
    // other than the separators.
    static bool IsTokenChar(char c);

    // ArgumentException (parameter "request"), naming the field, when a field the request would
    // send has a name that is not a token or a value holding CR, LF or NUL: either would let the
    // field end early and the rest pass for fields of the caller's choosing.
    static void CheckRequestFields(const NSURLRequest& request);

    // True when every coding that the response's Content-Encoding fields name is one the platform
    // hands over decoded (gzip, deflate, br, zstd, compress) or identity. Aliases such as
    // "x-gzip" are not among them: such a body is handed over as sent. libcurl has no decoder
    // for "compress": such a body fails as undecodable rather than arriving still encoded.
    static bool IsDecodedContent(const Fields& fields);

    // True when the response's Content-Length fields (lines or list items) do not all give the
    // same value: where the body ends is then unknown.
    static bool HasConflictingLengths(const Fields& fields);
};

}  // namespace Platform::Foundation
