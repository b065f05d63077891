/*
 * Builds the support e-mail for a failed install from one body made out of the error. It produces
 * either an encoded mailto link to open or plain text to copy.
 */
#include "Quillnote.Html.Mac.Installer/MailLink.h"

#include "platform/appkit/NSWorkspace.h"
#include "platform/foundation/NSURL.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Uri.h"

namespace Quillnote::Html::Mac::Installer {

namespace Errors = Platform::Runtime::Errors;

// This is built at static initialization from a compile-time constant, so it does not depend on
// the order of other static strings.
const std::string MailLink::Recipient = std::string("Quillnote <") + MailLink::SupportAddress + ">";
const std::string MailLink::Subject = "Mac install failed";

std::string MailLink::Body(const std::exception_ptr& error) {
    const std::string crlf = "\r\n";
    return "Installing Quillnote for Mac didn't work for me.  Here are the details:" + crlf + crlf +
           Errors::TypeName(error) + crlf + Errors::Message(error) + crlf + Errors::StackTrace(error) + crlf;
}

std::string MailLink::ForError(const std::exception_ptr& error) {
    // Each part is encoded on its own, so an "&" or "?" in the error's message stays inside the
    // body.
    return "mailto:" + Encode(Recipient) + "?subject=" + Encode(Subject) + "&body=" + Encode(Body(error));
}

std::string MailLink::AsText(const std::exception_ptr& error) {
    std::string text = "Subject: " + Subject + "\n\n";
    const std::string body = Body(error);
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A CR is dropped only when an LF follows, so each CR LF becomes LF and a lone CR is kept.
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        text += body[i];
    }
    return text;
}

std::string MailLink::Encode(const std::string& text) { return Platform::Runtime::Uri::EscapeDataString(text); }

bool MailLink::Open(const std::exception_ptr& error) {
    auto url = Platform::Foundation::NSURL::URLWithString(ForError(error));
    return Platform::AppKit::NSWorkspace::sharedWorkspace()->openURL(url);
}

}  // namespace Quillnote::Html::Mac::Installer
