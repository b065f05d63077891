/*
 * Builds TestResponse values: a 200 with a given body, a status with its own reason and an empty
 * body, and the standard reason phrase for a status code.
 */
#include "tests/support/TestResponse.h"

#include <boost/beast/http/status.hpp>

namespace Quillnote::Testing {

TestResponse TestResponse::Ok(std::string body) {
    TestResponse response;
    response.Body = std::make_shared<const std::string>(std::move(body));
    return response;
}

TestResponse TestResponse::WithStatus(int status, std::string reason) {
    TestResponse response;
    response.Status = status;
    response.Reason = std::move(reason);
    return response;
}

std::string TestResponse::StandardReason(int status) {
    std::string reason(boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status)));
    // Beast gives the text "<unknown-status>" for a code it has no phrase for, such as 599; that
    // text becomes "Unknown".
    return reason == "<unknown-status>" ? "Unknown" : reason;
}

}  // namespace Quillnote::Testing
