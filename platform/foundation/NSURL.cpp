/*
 * Keeps a URL as text and reparses it with Boost.URL on every accessor call, reading one component
 * each time.
 */
#include "platform/foundation/NSURL.h"

#include <boost/url/parse.hpp>

namespace Platform::Foundation {

namespace {
// value() throws on a parse failure; URLWithString only builds URLs whose text parsed.
boost::urls::url_view View(const std::string& text) { return boost::urls::parse_uri_reference(text).value(); }
}  // namespace

std::shared_ptr<NSURL> NSURL::URLWithString(const std::string& text) {
    // The empty check is needed because "" is a valid relative reference.
    if (text.empty() || !boost::urls::parse_uri_reference(text)) return nullptr;
    return std::make_shared<NSURL>(text);
}

std::string NSURL::scheme() const { return std::string(View(text_).scheme()); }

std::string NSURL::host() const { return View(text_).host(); }

std::optional<int> NSURL::port() const {
    auto url = View(text_);
    if (!url.has_port() || url.port().empty()) return std::nullopt;
    return static_cast<int>(url.port_number());
}

std::string NSURL::path() const { return View(text_).path(); }

std::string NSURL::query() const { return std::string(View(text_).encoded_query()); }

}  // namespace Platform::Foundation
