/*
 * Sends a CONNECT request for the authority over a connected socket and reads only the head of the
 * proxy's response, reporting the status and whether a 407 offers Basic. The request, read buffer
 * and parser live in one shared exchange that both handlers hold, so it stays alive until the read
 * ends. A write or read error goes to done with no answer.
 */
#include "platform/http/HttpProxyTunnel.h"

#include "platform/http/HttpConnection.h"
#include "platform/http/HttpProxyRoute.h"
#include "platform/http/HttpSendErrors.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <cstdint>
#include <vector>

namespace Platform::Http {

namespace http = boost::beast::http;

namespace {

struct Exchange {
    http::request<http::empty_body> request;
    boost::beast::flat_buffer buffer;
    http::response_parser<http::empty_body> parser;
};

}  // namespace

void HttpProxyTunnel::Start(const std::shared_ptr<HttpConnection>& connection, const std::string& authority,
                            const std::optional<std::string>& authorization, int maxHeadersLength, Done done) {
    auto exchange = std::make_shared<Exchange>();
    auto& request = exchange->request;
    request.method(http::verb::connect);
    request.target(authority);
    request.version(11);
    request.set(http::field::host, authority);
    if (authorization) request.set(http::field::proxy_authorization, *authorization);
    // Caps the size of the response head the parser accepts; a larger head fails the read,
    // reported as HeaderFailed with the limit.
    exchange->parser.header_limit(static_cast<std::uint32_t>(maxHeadersLength));

    // Both handlers capture the connection and the exchange, which keeps the socket and the
    // buffers alive across the two asynchronous steps.
    http::async_write(connection->TcpSocket(), request, [connection, exchange, maxHeadersLength, done = std::move(done)](
                                                            const boost::system::error_code& error, std::size_t) mutable {
        if (error) return done({}, HttpSendErrors::WriteFailed(error));
        http::async_read_header(
            connection->TcpSocket(), exchange->buffer, exchange->parser,
            [connection, exchange, maxHeadersLength, done = std::move(done)](const boost::system::error_code& error,
                                                                             std::size_t) {
                if (error) return done({}, HttpSendErrors::HeaderFailed(error, maxHeadersLength));
                const auto& response = exchange->parser.get();
                Answer answer;
                answer.Status = static_cast<int>(response.result_int());
                // Nothing may come before the server's TLS, which the tunnel has not reached yet.
                if (answer.Status / 100 == 2 && exchange->buffer.size() != 0) return done({}, HttpSendErrors::InvalidResponse());
                std::vector<std::string> offered;
                auto [first, last] = response.equal_range(http::field::proxy_authenticate);
                for (auto field = first; field != last; ++field) offered.emplace_back(field->value());
                // Basic is reported only with 407: a 407 carrying "Basic realm=p" gives true,
                // while a 403 with the same header gives false.
                answer.OffersBasic = answer.Status == 407 && HttpProxyRoute::OffersBasic(offered);
                // Statuses other than 2xx are passed on as answers, not errors, for the caller to
                // act on.
                done(answer, nullptr);
            });
    });
}

}  // namespace Platform::Http
