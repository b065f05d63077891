/*
 * Checks how NSError builds its texts from its domain, code and user-info entries, and how
 * NSErrorException carries an NSError through the runtime's exception helpers, which report its
 * type name, message and the wrapped error itself.
 */
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSErrorException.h"

#include <gtest/gtest.h>

namespace {

using namespace Platform::Foundation;
namespace Runtime = Platform::Runtime;

TEST(NSError, DescriptionComesFromUserInfoOrTheGenericText) {
    auto described = NSError::errorWithDomain(NSURLErrorDomain, -1001,
                                              {{NSLocalizedDescriptionKey, std::string("The request timed out.")}});
    EXPECT_EQ(described->localizedDescription(), "The request timed out.");

    // With no user info the description falls back to a generic sentence naming the domain and the
    // code, here 61, and the failure reason is the empty string.
    auto bare = NSError::errorWithDomain(NSPOSIXErrorDomain, 61);
    EXPECT_EQ(bare->localizedDescription(), "The operation couldn\u2019t be completed. (NSPOSIXErrorDomain error 61.)");
    EXPECT_EQ(bare->localizedFailureReason(), "");
}

TEST(NSError, KeepsTheUnderlyingErrorAndDescribesAll) {
    auto inner = NSError::errorWithDomain(NSPOSIXErrorDomain, 54, {{NSLocalizedDescriptionKey, std::string("reset")}});
    auto outer = NSError::errorWithDomain(
        NSURLErrorDomain, -1005,
        {{NSUnderlyingErrorKey, inner},
         {NSURLErrorFailingURLStringErrorKey, std::string("https://download.quillnote.com/x")},
         {"_kCFStreamErrorCodeKey", int64_t{54}}});

    EXPECT_EQ(outer->underlyingError(), inner);
    EXPECT_EQ(outer->stringForKey(NSURLErrorFailingURLStringErrorKey), "https://download.quillnote.com/x");
    // stringForKey gives text only for string entries: the underlying error is stored as an error
    // object, so asking for it as text yields the empty string.
    EXPECT_EQ(outer->stringForKey(NSUnderlyingErrorKey), "");
    // The description lists user-info keys in byte order, not in the order given:
    // NSErrorFailingURLStringKey, then NSUnderlyingError, then the underscore key, since 'E' < 'U'
    // < '_'; the nested error is described in the same format and the integer entry printed as a
    // plain number.
    EXPECT_EQ(outer->description(),
              "Error Domain=NSURLErrorDomain Code=-1005 \"The operation couldn\u2019t be completed. "
              "(NSURLErrorDomain error -1005.)\" UserInfo={NSErrorFailingURLStringKey=https://download.quillnote.com/x, "
              "NSUnderlyingError=Error Domain=NSPOSIXErrorDomain Code=54 \"reset\" UserInfo={NSLocalizedDescription=reset}, "
              "_kCFStreamErrorCodeKey=54}");
    EXPECT_EQ(NSError::errorWithDomain("D", 1)->underlyingError(), nullptr);
}

TEST(NSErrorException, WrapsTheErrorAsARuntimeError) {
    auto error = NSError::errorWithDomain(NSURLErrorDomain, -1009,
                                          {{NSLocalizedDescriptionKey, std::string("The Internet connection appears to be offline.")}});
    std::exception_ptr caught;
    try {
        throw NSErrorException(error);
    } catch (const Runtime::Exception&) {
        caught = std::current_exception();
    }
    ASSERT_TRUE(caught);
    EXPECT_EQ(Runtime::Errors::TypeName(caught), "NSErrorException");
    EXPECT_EQ(Runtime::Errors::Message(caught), "The Internet connection appears to be offline.");
    const auto* wrapper = dynamic_cast<const NSErrorException*>(Runtime::Errors::Get(caught));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->Error(), error);
    EXPECT_EQ(wrapper->Domain(), NSURLErrorDomain);
    EXPECT_EQ(wrapper->Code(), -1009);
}

TEST(NSErrorException, NeedsAnError) {
    EXPECT_THROW(NSErrorException(nullptr), Runtime::MissingArgumentException);
}

}  // namespace
