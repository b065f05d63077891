/*
 * Builds and edits mutable requests. requestWithRequest copies each part of another request.
 * setValue rebuilds the header dictionary so that a name appears once whatever its case. The body
 * setters keep the data body and the body stream exclusive.
 */
#include "platform/foundation/NSMutableURLRequest.h"

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/runtime/Text.h"

namespace Platform::Foundation {

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<NSURL> url) {
    return std::make_shared<NSMutableURLRequest>(std::move(url));
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithRequest(const NSURLRequest& request) {
    auto copy = std::make_shared<NSMutableURLRequest>(request.URL());
    copy->setHTTPMethod(request.HTTPMethod());
    // The header dictionary is duplicated, so the copy and the source do not share one header
    // object.
    if (const auto& headers = request.allHTTPHeaderFields())
        copy->setAllHTTPHeaderFields(NSDictionary::dictionaryWithDictionary(*headers));
    if (const auto& body = request.HTTPBody()) copy->setHTTPBody(body);
    // The stream is set after the data body, so if the source held both, the stream is what
    // remains.
    if (const auto& stream = request.HTTPBodyStream()) copy->setHTTPBodyStream(stream);
    copy->setCachePolicy(request.cachePolicy());
    copy->setAllowsCellularAccess(request.allowsCellularAccess());
    return copy;
}

void NSMutableURLRequest::setAllHTTPHeaderFields(std::shared_ptr<NSDictionary> fields) { headers_ = std::move(fields); }

void NSMutableURLRequest::setValue(const std::optional<std::string>& value, const std::string& field) {
    // A new dictionary replaces headers_ rather than editing it in place, so any dictionary handed
    // in or out earlier stays unchanged.
    auto fields = std::make_shared<NSMutableDictionary>();
    bool placed = false;
    if (headers_) {
        for (const auto& [name, existing] : *headers_) {
            // With fields {"Accept": a, "accept": b}, setValue("x", "ACCEPT") gives {"Accept":
            // "x"}. The first match keeps its spelling and takes the value, and later matches are
            // dropped. With no value, every match is dropped.
            if (!Runtime::Text::EqualsIgnoringCase(name, field)) {
                fields->setObject(existing, name);
            } else if (value && !placed) {
                fields->setObject(*value, name);
                placed = true;
            }
        }
    }
    // When no field matched, the value is added under the caller's spelling.
    if (value && !placed) fields->setObject(*value, field);
    headers_ = std::move(fields);
}

void NSMutableURLRequest::setHTTPBody(std::shared_ptr<NSData> body) {
    body_ = std::move(body);
    // Only a non-null body clears the stream; setting null leaves an existing stream in place.
    if (body_) bodyStream_.reset();
}

void NSMutableURLRequest::setHTTPBodyStream(std::shared_ptr<NSInputStream> stream) {
    bodyStream_ = std::move(stream);
    if (bodyStream_) body_.reset();
}

}  // namespace Platform::Foundation
