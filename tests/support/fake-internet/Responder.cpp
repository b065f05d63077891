#include "tests/support/fake-internet/Responder.h"

#include "tests/support/fake-internet/ContentDecoder.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/url/parse.hpp>

#include <iostream>
#include <regex>
#include <sstream>

namespace Quillnote::Testing::FakeInternet {
namespace http = boost::beast::http;
namespace {

const char* const ControlPagePath = "/library/test/success.html";
const char* const ControlPageBody = "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";

bool IsGetOrHead(const Responder::Request& request) {
    return request.method() == http::verb::get || request.method() == http::verb::head;
}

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

std::string Responder::ReasonFor(unsigned status) {
    std::string reason(http::obsolete_reason(static_cast<http::status>(status)));
    return reason == "<unknown-status>" ? "Unknown" : reason;
}

Response Responder::Plain(unsigned status, const std::string& text) {
    Response response;
    response.status = status;
    response.reason = ReasonFor(status);
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = text + "\n";
    return response;
}

std::filesystem::path Responder::FileFor(const Host& host, const std::string& path) const {
    // A host's own folder wins, so the two download hosts can serve different files.
    for (const auto& candidate : {filesDir_ / host.name / path.substr(1), filesDir_ / path.substr(1)}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return {};
}

Response Responder::Download(const Host& host, const Request& request, const std::string& path) const {
    if (!IsGetOrHead(request)) {
        auto response = Plain(405, "Method Not Allowed");
        response.headers.emplace_back("Allow", "GET, HEAD");
        return response;
    }
    if (Escapes(path)) return Plain(400, "Bad Request");
    auto file = FileFor(host, path);
    if (file.empty()) return Plain(404, "Not Found");
    Response response;
    response.status = 200;
    response.reason = "OK";
    response.headers.emplace_back("Content-Type", "application/octet-stream");
    response.bodyFile = file;
    response.bodyFileSize = std::filesystem::file_size(file);
    return response;
}

Response Responder::SentryIngest(const Request& request, const std::string& path, bool store) {
    static const std::regex envelopePath("/api/[0-9]+/envelope/?");
    if (!std::regex_match(path, envelopePath)) return Plain(404, "Not Found");
    if (request.method() != http::verb::post) {
        auto response = Plain(405, "Method Not Allowed");
        response.headers.emplace_back("Allow", "POST");
        return response;
    }
    std::string envelope;
    try {
        envelope = ContentDecoder::Decode(std::string(request[http::field::content_encoding]), request.body());
    } catch (const std::domain_error& e) {
        return Plain(415, e.what());
    } catch (const std::runtime_error& e) {
        return Plain(400, e.what());
    }
    auto id = EnvelopeStore::EventIdOf(envelope);
    if (store) envelopes_.Store(envelope, std::string(request["X-Sentry-Auth"]));

    Response response;
    response.status = 200;
    response.reason = "OK";
    response.headers.emplace_back("Content-Type", "application/json");
    response.body = nlohmann::json{{"id", id}}.dump();
    return response;
}

Response Responder::Captive(const Request& request, const std::string& path) const {
    if (path != ControlPagePath) return Plain(404, "Not Found");
    if (!IsGetOrHead(request)) return Plain(405, "Method Not Allowed");
    Response response;
    response.status = 200;
    response.reason = "OK";
    response.headers.emplace_back("Content-Type", "text/html");
    response.body = ControlPageBody;
    return response;
}

Response Responder::Answer(const Host& host, const Request& request) {
    auto target = boost::urls::parse_origin_form(request.target());
    if (!target) return Plain(400, "Bad Request");
    std::string rawPath(target->encoded_path());
    std::string path = target->path();

    std::optional<FaultRule> rule;
    try {
        rule = config_.RuleFor(host.name, rawPath);
    } catch (const std::runtime_error& e) {
        std::cerr << "fake-internet: " << e.what() << std::endl;
        auto response = Plain(500, e.what());
        response.reason = "Fake Internet Config Error";
        return response;
    }

    // A scripted status stands for the host failing: the ingest host then keeps nothing.
    bool scriptedStatus = rule && rule->status;
    Response response;
    switch (host.kind) {
    case Host::Kind::Download: response = Download(host, request, path); break;
    case Host::Kind::SentryIngest: response = SentryIngest(request, path, !scriptedStatus); break;
    case Host::Kind::Captive: response = Captive(request, path); break;
    }
    if (!rule) return response;

    if (rule->status) {
        bool keepBody = *rule->status / 100 == 2 && response.status / 100 == 2;
        response.status = *rule->status;
        response.reason = ReasonFor(response.status);
        if (!keepBody) {
            auto plain = Plain(response.status, std::to_string(response.status) + " " + response.reason);
            response.headers = plain.headers;
            response.body = plain.body;
            response.bodyFile.clear();
        }
    }
    if (rule->body || rule->bodyFile) {
        // A scripted body is served as it stands, also on a path the host does not have.
        if (!rule->status) {
            response.status = 200;
            response.reason = "OK";
        }
        response.headers = {{"Content-Type", "application/octet-stream"}};
        response.body = rule->body.value_or("");
        response.bodyFile.clear();
    }
    if (rule->bodyFile) {
        std::filesystem::path file(*rule->bodyFile);
        if (file.is_relative()) file = filesDir_ / file;
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        if (ec) {
            std::cerr << "fake-internet: body_file " << file << ": " << ec.message() << std::endl;
            auto failed = Plain(500, "body_file " + file.string() + ": " + ec.message());
            failed.reason = "Fake Internet Config Error";
            return failed;
        }
        response.bodyFile = file;
        response.bodyFileSize = size;
    }
    if (rule->reason) response.reason = *rule->reason;
    for (const auto& [name, value] : rule->headers) {
        std::erase_if(response.headers, [&](const auto& h) { return boost::beast::iequals(h.first, name); });
        response.headers.emplace_back(name, value);
    }
    response.delivery = *rule;
    return response;
}

} // namespace Quillnote::Testing::FakeInternet
