/*
 * Checks ProxyExceptions::Matches against single patterns and against lists of patterns. Each
 * ExceptionCase gives a host, a port, a pattern and the expected answer, and the one TEST_P
 * compares Matches with that answer. The cases are grouped into names, addresses and ports so that
 * a failing group points at one kind of pattern.
 */
#include "platform/cfnetwork/ProxyExceptions.h"

#include <gtest/gtest.h>

using Platform::CFNetwork::ProxyExceptions;

namespace {

// One table row. Matches is the expected result written by hand, not something computed from the
// other fields.
struct ExceptionCase {
    std::string Host;
    int Port;
    std::string Pattern;
    bool Matches;
};

// gtest finds this through argument-dependent lookup and uses it to label a failing parameter,
// instead of dumping the struct's bytes.
void PrintTo(const ExceptionCase& c, std::ostream* out) {
    *out << c.Host << ":" << c.Port << " against \"" << c.Pattern << "\"";
}

class ProxyExceptionMatch : public testing::TestWithParam<ExceptionCase> {};

TEST_P(ProxyExceptionMatch, MatchesOnlyWhatThePatternNames) {
    const ExceptionCase& c = GetParam();
    EXPECT_EQ(ProxyExceptions::Matches(c.Host, c.Port, c.Pattern), c.Matches);
}

// A bare name matches itself and any subdomain, but only on a label boundary, so "badexample.com"
// and "example.com.evil" fail. A leading "." or "*." also covers the bare domain. Letter case, a
// trailing dot and surrounding spaces are ignored. An empty pattern and "*." alone match nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, ProxyExceptionMatch,
    testing::Values(ExceptionCase{"anything.example", 80, "*", true},
                    ExceptionCase{"example.com", 80, "example.com", true},
                    ExceptionCase{"www.example.com", 80, "example.com", true},
                    ExceptionCase{"badexample.com", 80, "example.com", false},
                    ExceptionCase{"example.com.evil", 80, "example.com", false},
                    ExceptionCase{"example.com", 80, ".example.com", true},
                    ExceptionCase{"a.b.example.com", 443, "*.example.com", true},
                    ExceptionCase{"WWW.Example.COM.", 80, "example.com", true},
                    ExceptionCase{"example.com", 80, " EXAMPLE.com. ", true},
                    ExceptionCase{"example.com", 80, "", false},
                    ExceptionCase{"example.com", 80, "*.", false}));

INSTANTIATE_TEST_SUITE_P(
    Addresses, ProxyExceptionMatch,
    testing::Values(ExceptionCase{"192.168.1.10", 80, "192.168.1.10", true},
                    ExceptionCase{"192.168.1.11", 80, "192.168.1.10", false},
                    ExceptionCase{"10.1.2.3", 80, "10.0.0.0/8", true},
                    ExceptionCase{"11.0.0.1", 80, "10.0.0.0/8", false},
                    ExceptionCase{"192.168.7.1", 80, "192.168.0.0/21", true},
                    ExceptionCase{"192.168.8.1", 80, "192.168.0.0/21", false},
                    ExceptionCase{"169.254.3.4", 80, "169.254/16", true},
                    ExceptionCase{"10.0.0.1", 80, "10.0.0.0/33", false},
                    ExceptionCase{"[::1]", 80, "::1", true},
                    ExceptionCase{"::1", 80, "[::1]", true},
                    ExceptionCase{"::1", 80, "0:0:0:0:0:0:0:1", true},
                    ExceptionCase{"fe80::1", 80, "fe80::/10", true},
                    ExceptionCase{"fec0::1", 80, "fe80::/10", false},
                    ExceptionCase{"fe80::1", 80, "10.0.0.0/8", false},
                    // no name is looked up: addresses and names never match each other
                    ExceptionCase{"10.0.0.1", 80, "0.1", false},
                    ExceptionCase{"localhost", 80, "127.0.0.0/8", false}));

// A pattern with ":port" matches only that port. IPv6 needs brackets before a port can be
// attached.
INSTANTIATE_TEST_SUITE_P(
    Ports, ProxyExceptionMatch,
    testing::Values(ExceptionCase{"localhost", 8080, "localhost:8080", true},
                    ExceptionCase{"localhost", 80, "localhost:8080", false},
                    ExceptionCase{"::1", 8080, "[::1]:8080", true},
                    ExceptionCase{"::1", 80, "[::1]:8080", false},
                    ExceptionCase{"10.0.0.1", 443, "10.0.0.1:443", true}));

// The list overload succeeds when any one pattern matches, and an empty list matches nothing.
TEST(ProxyExceptions, AnyPatternOfAListMatches) {
    std::vector<std::string> patterns{"localhost", "*.corp", "10.0.0.0/8"};
    EXPECT_TRUE(ProxyExceptions::Matches("build.corp", 443, patterns));
    EXPECT_TRUE(ProxyExceptions::Matches("10.9.9.9", 80, patterns));
    EXPECT_FALSE(ProxyExceptions::Matches("download.quillnote.com", 443, patterns));
    EXPECT_FALSE(ProxyExceptions::Matches("localhost", 80, std::vector<std::string>{}));
}

}  // namespace
