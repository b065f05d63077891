/*
 * Turns proxy settings dictionaries and proxy entry arrays into plain text, so tests can compare a
 * probe's output with one expected string. ValueText renders a single value by its runtime type
 * and recurses into arrays. DictionaryText and EntriesText walk their containers in order, call
 * ValueText for each value, and return "none" for null.
 */
#include "tests/platform/cfnetwork/ProxyText.h"

#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"

namespace Platform::CFNetwork::Testing {

using namespace Platform::Foundation;

namespace {

// Each cast is tried in turn. A null pointer fails every dynamic_pointer_cast, so null and unknown
// types both become "?". Nested arrays flatten: [a,[b,c]] gives "a,b,c".
std::string ValueText(const std::shared_ptr<NSObject>& value) {
    if (auto number = std::dynamic_pointer_cast<NSNumber>(value)) return number->stringValue();
    if (auto text = std::dynamic_pointer_cast<NSString>(value)) return text->string();
    if (auto url = std::dynamic_pointer_cast<NSURL>(value)) return url->absoluteString();
    if (auto array = std::dynamic_pointer_cast<NSArray>(value)) {
        std::string joined;
        for (const auto& element : *array) joined += (joined.empty() ? "" : ",") + ValueText(element);
        return joined;
    }
    return "?";
}

}  // namespace

std::string DictionaryText(const NSDictionary* dictionary) {
    if (!dictionary) return "none";
    std::string text;
    // Every line ends in "\n", so an empty dictionary gives "" and stays distinct from "none".
    for (const auto& [key, value] : *dictionary) text += key + "=" + ValueText(value) + "\n";
    return text;
}

std::string EntriesText(const NSArray* entries) {
    if (!entries) return "none";
    std::string text;
    for (const auto& element : *entries) {
        auto entry = std::dynamic_pointer_cast<NSDictionary>(element);
        // An element that is not a dictionary, or that has no type, still takes its place in the
        // output as "?".
        std::string type = entry ? entry->stringForKey(kCFProxyTypeKey).value_or("?") : "?";
        std::string described = type;
        if (entry && (type == kCFProxyTypeHTTP || type == kCFProxyTypeHTTPS))
            described += " " + ValueText(entry->objectForKey(kCFProxyHostNameKey)) + ":" +
                         ValueText(entry->objectForKey(kCFProxyPortNumberKey));
        // The URL is added for any entry that carries one, whatever its type.
        if (entry && entry->objectForKey(kCFProxyAutoConfigurationURLKey))
            described += " " + ValueText(entry->objectForKey(kCFProxyAutoConfigurationURLKey));
        text += (text.empty() ? "" : "; ") + described;
    }
    return text;
}

}  // namespace Platform::CFNetwork::Testing
