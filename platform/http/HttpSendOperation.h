#pragma once

#include "platform/http/HttpProxyRoute.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpResponseMessage.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Task.h"
#include "platform/runtime/TaskState.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Http {

class HttpConnection;
class HttpConnectionPool;
class HttpConnector;

// One request through the socket handler, on its I/O thread: a pooled connection or a new one
// (HttpConnector), the request written, the response header read, redirects followed
// (HttpRedirect), a proxy's Basic challenge answered once (HttpProxyRoute), and the response
// handed over with its body still on the wire. Ends with the response, an error
// (HttpSendErrors), or cancellation by the token.
class HttpSendOperation : public std::enable_shared_from_this<HttpSendOperation> {
public:
    using Response = std::shared_ptr<HttpResponseMessage>;

    // body: the request content, already read into memory (none without content).
    static Runtime::Task<Response> Start(std::shared_ptr<HttpConnectionPool> pool,
                                         std::shared_ptr<HttpRequestMessage> request,
                                         std::optional<std::vector<uint8_t>> body, Runtime::CancellationToken token);
    HttpSendOperation(const HttpSendOperation&) = delete;
    HttpSendOperation& operator=(const HttpSendOperation&) = delete;

private:
    using Parser = boost::beast::http::response_parser<boost::beast::http::buffer_body>;
    using WireRequest = boost::beast::http::request<boost::beast::http::buffer_body>;

    HttpSendOperation(std::shared_ptr<HttpConnectionPool> pool, std::shared_ptr<HttpRequestMessage> request,
                      std::optional<std::vector<uint8_t>> body, Runtime::CancellationToken token);

    void Begin();
    void Connect();
    void OnConnected(std::shared_ptr<HttpConnection> connection, std::exception_ptr error);
    void WriteRequest();
    void OnWritten(const boost::system::error_code& error);
    void ReadHeader();
    void OnHeader(const boost::system::error_code& error);
    bool TryRedirect(HttpResponseMessage& response);
    bool TryProxyAuthentication(const HttpResponseMessage& response);
    // Lets the connection go before the next request of this operation: back to the pool when
    // the response was read whole and the connection stays open, else closed.
    void ReleaseConnection();
    void BuildWireRequest();
    bool RetryOnNewConnection(const boost::system::error_code& error);

    void Deliver(Response response);
    void Fail(std::exception_ptr error);
    void Finish();

    std::shared_ptr<HttpConnectionPool> pool_;
    std::shared_ptr<HttpRequestMessage> request_;
    std::optional<std::vector<uint8_t>> body_;
    Runtime::CancellationToken token_;
    std::shared_ptr<Runtime::TaskState<Response>> result_;

    // The I/O thread's.
    Runtime::CancellationTokenRegistration registration_;
    std::shared_ptr<HttpConnector> connector_;
    std::shared_ptr<HttpConnection> connection_;
    std::unique_ptr<WireRequest> wire_;
    std::unique_ptr<Parser> parser_;
    std::string host_;
    int port_ = 0;
    bool tls_ = false;
    std::string poolKey_;
    std::optional<HttpProxyRoute> proxy_;
    // Sent to the proxy with plain http requests once it asked for credentials.
    std::optional<std::string> proxyAuthorization_;
    bool reused_ = false;
    bool retried_ = false;
    int redirects_ = 0;
    uint64_t abortId_ = 0;
    bool finished_ = false;
};

}  // namespace Platform::Http
