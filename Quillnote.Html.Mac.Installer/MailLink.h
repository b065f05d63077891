#pragma once

#include <exception>
#include <string>

namespace Quillnote::Html::Mac::Installer {

// The e-mail to the product's support that the failure view offers: a "mailto:" link whose
// message already holds what went wrong.
class MailLink {
public:
    MailLink() = delete;

    // "Quillnote <support@quillnote.com>"
    static const std::string Recipient;
    static constexpr const char* SupportAddress = "support@quillnote.com";
    static const std::string Subject;

    // The intro line, a blank line, then the error's type name, message and stack trace, each
    // ended by CR LF.
    static std::string Body(const std::exception_ptr& error);
    // "mailto:" + the encoded recipient + "?subject=" + the encoded subject + "&body=" + the
    // encoded body.
    static std::string ForError(const std::exception_ptr& error);
    // The message for someone who writes it by hand: "Subject: " and the subject, a blank line,
    // then the body, with plain line ends.
    static std::string AsText(const std::exception_ptr& error);
    // Percent-encoding of everything but the unreserved characters of RFC 3986, byte by byte,
    // with upper-case hexadecimal digits.
    static std::string Encode(const std::string& text);

    // Hands the link to the user's mail program; false when there is nothing to hand it to.
    static bool Open(const std::exception_ptr& error);
};

}  // namespace Quillnote::Html::Mac::Installer
