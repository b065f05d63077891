#include "Quillnote.Html.Mac.Installer/MailLink.h"

#include "platform/appkit/NSWorkspace.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Exception.h"

namespace Quillnote::Html::Mac::Installer {

namespace Errors = Platform::Runtime::Errors;

const std::string MailLink::Recipient = "Quillnote <support@quillnote.com>";
const std::string MailLink::Subject = "Mac install failed";

std::string MailLink::Body(const std::exception_ptr& error) {
    const std::string crlf = "\r\n";
    return "Installing Quillnote for Mac didn't work for me.  Here are the details:" + crlf + crlf +
           Errors::TypeName(error) + crlf + Errors::Message(error) + crlf + Errors::StackTrace(error) + crlf;
}

std::string MailLink::ForError(const std::exception_ptr& error) {
    return "mailto:" + Encode(Recipient) + "?subject=" + Encode(Subject) + "&body=" + Encode(Body(error));
}

std::string MailLink::Encode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}

void MailLink::Open(const std::exception_ptr& error) {
    auto url = Platform::Foundation::NSURL::URLWithString(ForError(error));
    Platform::AppKit::NSWorkspace::sharedWorkspace()->openURL(url);
}

}  // namespace Quillnote::Html::Mac::Installer
