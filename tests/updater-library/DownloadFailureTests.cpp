/*
 * Checks the value type that pairs a download URL with the error it met, and the exception that
 * gathers such failures. A failure is compared by exact URL text and by error object identity, and
 * its text form embeds the error's full text. The exception takes a shared, non-empty failure
 * list, joins every entry into one message in order and exposes the first entry's error as its
 * inner exception.
 */
#include "platform/runtime/Exception.h"
#include "updater-library/DownloadException.h"
#include "updater-library/DownloadFailure.h"

#include <gtest/gtest.h>

using namespace Quillnote::Updater;
using namespace Platform::Runtime;

namespace {
// Each call makes a new exception object, so two calls with the same message give errors that are
// not identical.
std::exception_ptr Error(const std::string& message) { return std::make_exception_ptr(InvalidDataException(message)); }
}  // namespace

TEST(DownloadFailureTest, EqualityIsByUrlTextAndErrorIdentity) {
    auto error = Error("Checksum mismatch");
    DownloadFailure failure("https://a.test/p", error);

    EXPECT_TRUE(failure.Equals(&failure));
    EXPECT_FALSE(failure.Equals(nullptr));
    EXPECT_EQ(failure, DownloadFailure("https://a.test/p", error));
    EXPECT_EQ(failure.GetHashCode(), DownloadFailure("https://a.test/p", error).GetHashCode());
    // The same message in another error object is another error.
    EXPECT_FALSE(failure == DownloadFailure("https://a.test/p", Error("Checksum mismatch")));
    // URL comparison is case-sensitive: only the host's letter case differs here, and the failures
    // are unequal.
    EXPECT_FALSE(failure == DownloadFailure("https://A.test/p", error));
    // Two failures with an empty URL and a null error are still equal, so a null error does not
    // stop comparison.
    EXPECT_EQ(DownloadFailure("", nullptr), DownloadFailure("", nullptr));
}

TEST(DownloadFailureTest, TextFormNamesTheUrlAndTheErrorsFullText) {
    auto error = Error("Checksum mismatch");
    std::string text = DownloadFailure("https://a.test/p", error).ToString();

    std::string start = "DownloadFailure { Url = https://a.test/p, Error = ";
    ASSERT_EQ(text.substr(0, start.size()), start);
    // The text between the fixed prefix and the closing " }" must be exactly the error's full
    // text, not only its message.
    EXPECT_EQ(text.substr(start.size(), text.size() - start.size() - 2), Errors::ToString(error));
    EXPECT_EQ(text.substr(text.size() - 2), " }");
    EXPECT_NE(text.find("InvalidDataException: Checksum mismatch"), std::string::npos);
}

TEST(DownloadExceptionTest, MessageJoinsEveryFailureInOrder) {
    auto one = std::make_shared<const std::vector<DownloadFailure>>(std::vector<DownloadFailure>{
        DownloadFailure("https://a.test/p", Error("first")),
    });
    EXPECT_EQ(DownloadException(one).Message(), "Downloading https://a.test/p failed: first");

    auto three = std::make_shared<const std::vector<DownloadFailure>>(std::vector<DownloadFailure>{
        DownloadFailure("https://a.test/p", Error("first")),
        DownloadFailure("https://b.test/p", Error("second")),
        DownloadFailure("https://c.test/p", Error("third")),
    });
    DownloadException exception(three);
    EXPECT_EQ(exception.Message(),
              "Downloading https://a.test/p failed: first; then https://b.test/p: second; then https://c.test/p: third");
    // The inner exception is the first failure's error.
    EXPECT_EQ(exception.InnerException(), (*three)[0].Error());
    EXPECT_EQ(exception.Failures(), three);
    EXPECT_EQ(exception.TypeName(), "DownloadException");
}

TEST(DownloadExceptionTest, AnEmptyListIsRefused) {
    // Both a null list (a default FailureList) and an empty one are refused with an
    // ArgumentException naming the parameter.
    for (const auto& failures : {DownloadException::FailureList(), std::make_shared<const std::vector<DownloadFailure>>()}) {
        try {
            DownloadException exception(failures);
            FAIL() << "accepted";
        } catch (const ArgumentException& e) {
            EXPECT_EQ(e.ParamName(), "failures");
            EXPECT_EQ(e.Message(), "No failures (Parameter 'failures')");
        }
    }
}
