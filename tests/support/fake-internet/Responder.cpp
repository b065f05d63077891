/*
 * Builds each fake host's answer to one test request and then applies the fault script to it.
 * Answer parses the target and looks up a rule by host name and raw path. It then lets the host
 * kind answer: a file from the files folder, an accepted Sentry envelope, or a fixed
 * captive-portal control page. Finally it overlays the rule's status, body or body file, reason,
 * headers and delivery faults. The fault config and envelope store are held by reference and
 * shared with their owner, so both must outlive the Responder. A scripted status also tells the
 * ingest host to keep nothing, while script and body_file errors come back as 500 answers with
 * their own reason instead of exceptions.
 */
#include "tests/support/fake-internet/Responder.h"

#include "tests/support/ContentDecoder.h"

#include <boost/beast/core/string.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include <iostream>
#include <regex>
#include <sstream>

namespace Quillnote::Testing::FakeInternet {
namespace {

// Served only by Captive hosts, only on exactly this path and only to GET or HEAD; any other path
// on such a host is 404.
const char* const ControlPagePath = "/library/test/success.html";
const char* const ControlPageBody = "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";

// The comparison is case-sensitive, so a method sent as "get" counts as neither.
bool IsGetOrHead(const TestRequest& request) { return request.Method == "GET" || request.Method == "HEAD"; }

// A path escapes when any '/'-separated segment is exactly "..", or when it holds a NUL byte;
// "/a/../b" is caught, but "/a/..b" is not, because that segment is "..b".
bool Escapes(const std::string& path) {
    std::stringstream segments(path);
    std::string segment;
    while (std::getline(segments, segment, '/')) {
        if (segment == "..") return true;
    }
    return path.find('\0') != std::string::npos;
}

} // namespace

Responder::Responder(std::filesystem::path filesDir, FaultConfig& config, EnvelopeStore& envelopes)
    : filesDir_(std::move(filesDir)), config_(config), envelopes_(envelopes) {}

// Every plain answer carries the status's standard reason and ends its text with a newline, so
// Plain(404, "Not Found") sends "Not Found\n".
TestResponse Responder::Plain(int status, const std::string& text) {
    auto response = TestResponse::WithStatus(status, TestResponse::StandardReason(status));
    response.Headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.Body = std::make_shared<const std::string>(text + "\n");
    return response;
}

// Drops the first character, the leading '/', because joining an absolute path onto filesDir_
// would replace it instead of appending. A path such as "/setup.bin" on host "dl" is tried as
// filesDir_/dl/setup.bin, then as filesDir_/setup.bin. A file-system error counts as no match, and
// an empty path means neither candidate exists.
std::filesystem::path Responder::FileFor(const Host& host, const std::string& path) const {
    // A host's own folder wins, so the two download hosts can serve different files.
    for (const auto& candidate : {filesDir_ / host.name / path.substr(1), filesDir_ / path.substr(1)}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

// The checks run in this order: a wrong method gets 405 even on a path that would escape or is
// missing, and an escaping path gets 400 before the file system is touched. GET and HEAD get the
// same response, with the file named in BodyFile rather than read here.
TestResponse Responder::Download(const Host& host, const TestRequest& request, const std::string& path) const {
    if (!IsGetOrHead(request)) {
        auto response = Plain(405, "Method Not Allowed");
        response.Headers.emplace_back("Allow", "GET, HEAD");
        return response;
    }
    // The path is the percent-decoded one, so an encoded "%2E%2E" segment is caught as well.
    if (Escapes(path)) return Plain(400, "Bad Request");
    auto file = FileFor(host, path);
    if (file.empty()) return Plain(404, "Not Found");
    TestResponse response;
    response.Headers.emplace_back("Content-Type", "application/octet-stream");
    response.BodyFile = file;
    return response;
}

// Matches "/api/<digits>/envelope" with an optional trailing slash, such as "/api/42/envelope/".
// Other paths get 404 before the method is looked at. A domain_error from decoding the
// Content-Encoding becomes 415, and any other runtime_error becomes 400.
TestResponse Responder::SentryIngest(const TestRequest& request, const std::string& path, bool store) {
    static const std::regex envelopePath("/api/[0-9]+/envelope/?");
    if (!std::regex_match(path, envelopePath)) return Plain(404, "Not Found");
    if (request.Method != "POST") {
        auto response = Plain(405, "Method Not Allowed");
        response.Headers.emplace_back("Allow", "POST");
        return response;
    }
    std::string envelope;
    try {
        envelope = ContentDecoder::Decode(request.Header("Content-Encoding"), request.Body);
    } catch (const std::domain_error& e) {
        return Plain(415, e.what());
    } catch (const std::runtime_error& e) {
        return Plain(400, e.what());
    }
    // The id is taken even when nothing is stored, so a scripted 2xx status over this answer still
    // returns a JSON body with the event id.
    auto id = EnvelopeStore::EventIdOf(envelope);
    if (store) envelopes_.Store(envelope, request.Header("X-Sentry-Auth"));

    auto response = TestResponse::Ok(nlohmann::json{{"id", id}}.dump());
    response.Headers.emplace_back("Content-Type", "application/json");
    return response;
}

// Unlike Download, a wrong method here gets 405 without an Allow header.
TestResponse Responder::Captive(const TestRequest& request, const std::string& path) const {
    if (path != ControlPagePath) return Plain(404, "Not Found");
    if (!IsGetOrHead(request)) return Plain(405, "Method Not Allowed");
    auto response = TestResponse::Ok(ControlPageBody);
    response.Headers.emplace_back("Content-Type", "text/html");
    return response;
}

TestResponse Responder::Answer(const Host& host, const TestRequest& request) {
    // An unparsable target gets 400 before the script is read, so no rule can change that answer.
    auto target = boost::urls::parse_origin_form(request.Target);
    if (!target) return Plain(400, "Bad Request");
    std::string rawPath(target->encoded_path());
    std::string path = target->path();

    // The rule is looked up by the raw, still-encoded path, while the host handlers get the
    // decoded path.
    std::optional<FaultRule> rule;
    try {
        rule = config_.RuleFor(host.name, rawPath);
    } catch (const std::runtime_error& e) {
        std::cerr << "fake-internet: " << e.what() << std::endl;
        auto response = Plain(500, e.what());
        response.Reason = "Fake Internet Config Error";
        return response;
    }

    // A scripted status stands for the host failing: the ingest host then keeps nothing.
    bool scriptedStatus = rule && rule->status;
    TestResponse response;
    switch (host.kind) {
    case Host::Kind::Download: response = Download(host, request, path); break;
    case Host::Kind::SentryIngest: response = SentryIngest(request, path, !scriptedStatus); break;
    case Host::Kind::Captive: response = Captive(request, path); break;
    }
    // Without a rule, the host's own answer goes out unchanged.
    if (!rule) return response;

    if (rule->status) {
        // The host's body survives only when both statuses are 2xx. For example, a scripted 202
        // over a served file keeps the file, while a scripted 503 over it, or a scripted 200 over
        // a 404, replaces headers and body with plain text naming the new status.
        bool keepBody = *rule->status / 100 == 2 && response.Status / 100 == 2;
        response.Status = static_cast<int>(*rule->status);
        response.Reason = TestResponse::StandardReason(response.Status);
        if (!keepBody) {
            auto plain = Plain(response.Status, std::to_string(response.Status) + " " + response.Reason);
            response.Headers = plain.Headers;
            response.Body = plain.Body;
            response.BodyFile.clear();
        }
    }
    // A scripted body or body_file replaces headers and body wholesale, whatever the status step
    // did; a body_file alone leaves Body empty here, and BodyFile is set below.
    if (rule->body || rule->bodyFile) {
        // A scripted body is served as it stands, also on a path the host does not have.
        if (!rule->status) {
            response.Status = 200;
            response.Reason = "OK";
        }
        response.Headers = {{"Content-Type", "application/octet-stream"}};
        response.Body = std::make_shared<const std::string>(rule->body.value_or(""));
        response.BodyFile.clear();
    }
    // A relative body_file is taken from the files folder. When it is not a regular file, the
    // answer is a 500 with the config-error reason, and every other scripted change is dropped.
    if (rule->bodyFile) {
        std::filesystem::path file(*rule->bodyFile);
        if (file.is_relative()) file = filesDir_ / file;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            // The check can report no error, for example when the path names a folder, so an error
            // code is supplied to give the message some text.
            if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
            std::cerr << "fake-internet: body_file " << file << ": " << ec.message() << std::endl;
            auto failed = Plain(500, "body_file " + file.string() + ": " + ec.message());
            failed.Reason = "Fake Internet Config Error";
            return failed;
        }
        response.BodyFile = file;
    }
    // Applied after the status step, so a scripted reason wins over the standard one.
    if (rule->reason) response.Reason = *rule->reason;
    // Each scripted header removes every header of that name, compared case-insensitively, before
    // being added; a scripted "content-type" therefore replaces the "Content-Type" set above.
    for (const auto& [name, value] : rule->headers) {
        std::erase_if(response.Headers, [&](const auto& h) { return boost::beast::iequals(h.first, name); });
        response.Headers.emplace_back(name, value);
    }
    // Overwrites the TestFaults base of the response with the rule's delivery faults.
    static_cast<TestFaults&>(response) = rule->faults;
    return response;
}

} // namespace Quillnote::Testing::FakeInternet
