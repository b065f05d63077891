#pragma once

#include <string>

namespace Platform::Foundation {
class NSArray;
class NSDictionary;
}  // namespace Platform::Foundation

namespace Platform::CFNetwork::Testing {

// A settings dictionary as "key=value" lines in the dictionary's order: numbers in decimal,
// texts as they are, arrays joined by ",". "none" for null.
std::string DictionaryText(const Foundation::NSDictionary* dictionary);

// Proxy entries as one text, entries joined by "; ": the type, then " host:port" for an HTTP or
// HTTPS proxy, " URL" for an automatic configuration with a URL. "none" for null.
std::string EntriesText(const Foundation::NSArray* entries);

}  // namespace Platform::CFNetwork::Testing
