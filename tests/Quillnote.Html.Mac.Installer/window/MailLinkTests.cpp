/*
 * Checks how MailLink percent-encodes text and builds the report mail's body and mailto link from
 * a captured exception. The body is a fixed introduction, then the exception's type name, its
 * message and, when there is one, its stack trace, with each line ended by CRLF. The link encodes
 * that body together with the recipient and the subject.
 */
#include "Quillnote.Html.Mac.Installer/MailLink.h"

#include "platform/runtime/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Quillnote::Html::Mac::Installer {
namespace {

// Every expected body starts with this introduction; its CRLF pair leaves a blank line before the
// details.
const std::string kIntro = "Installing Quillnote for Mac didn't work for me.  Here are the details:\r\n\r\n";

TEST(MailLinkTest, EncodesEverythingButTheUnreservedCharactersAsUtf8Bytes) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"me.  Here", "me.%20%20Here"},
        {"a\r\nb", "a%0D%0Ab"},
        {"Quillnote <support@quillnote.com>", "Quillnote%20%3Csupport%40quillnote.com%3E"},
        {"/?&=+#%'\"", "%2F%3F%26%3D%2B%23%25%27%22"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {"", ""},
    };
    // Only letters, digits and "-._~" pass unchanged. Every other byte becomes %XX in upper-case
    // hex, so the two UTF-8 bytes of "é" give two escapes, and empty text stays empty.
    for (const auto& c : cases) EXPECT_EQ(MailLink::Encode(c.text), c.encoded) << c.text;
}

TEST(MailLinkTest, AnErrorWithoutAStackTraceEndsWithItsMessageAndTwoLineEnds) {
    auto error = std::make_exception_ptr(std::runtime_error("disk full"));
    const std::string typeName = Platform::Runtime::Errors::TypeName(error);
    ASSERT_FALSE(typeName.empty());
    // The expected link below inserts the type name unencoded, so the name must hold no ':' that
    // the encoder would turn into %3A.
    ASSERT_EQ(typeName.find("::"), std::string::npos);

    const std::string body = MailLink::Body(error);
    // Without a trace, the message line is followed by one more CRLF, so the body ends with two.
    EXPECT_EQ(body, kIntro + typeName + "\r\ndisk full\r\n\r\n");

    EXPECT_EQ(MailLink::ForError(error),
              "mailto:Quillnote%20%3Csupport%40quillnote.com%3E"
              "?subject=Mac%20install%20failed"
              "&body=Installing%20Quillnote%20for%20Mac%20didn%27t%20work%20for%20me.%20%20Here%20are%20the%20details%3A"
              "%0D%0A%0D%0A" +
                  typeName + "%0D%0Adisk%20full%0D%0A%0D%0A");
}

TEST(MailLinkTest, TheBodyCarriesTheTypeNameMessageAndStackTrace) {
    std::exception_ptr error;
    // The exception is thrown and caught, not made with make_exception_ptr, so that it carries the
    // stack trace the assertion below requires.
    try {
        throw Platform::Runtime::InvalidDataException("Cannot unpack 'Update.qnpkg'");
    } catch (...) {
        error = std::current_exception();
    }
    const std::string trace = Platform::Runtime::Errors::StackTrace(error);
    ASSERT_FALSE(trace.empty());

    EXPECT_EQ(MailLink::Body(error), kIntro + "InvalidDataException\r\nCannot unpack 'Update.qnpkg'\r\n" + trace + "\r\n");

    // The trace's own line ends and blanks are encoded like the rest: the link holds no raw
    // character that a URL may not carry.
    const std::string link = MailLink::ForError(error);
    EXPECT_EQ(link.find_first_of(" \r\n<>\"'"), std::string::npos);
    EXPECT_NE(link.find("%0D%0A%0D%0AInvalidDataException%0D%0ACannot%20unpack%20%27Update.qnpkg%27%0D%0A"),
              std::string::npos);
    // The trace line gets its own CRLF, so the link ends with the encoded %0D%0A.
    EXPECT_TRUE(link.ends_with("%0D%0A")) << link;
}

}  // namespace
}  // namespace Quillnote::Html::Mac::Installer
