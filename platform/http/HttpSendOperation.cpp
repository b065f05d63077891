/*
 * Runs one request on the pool's I/O thread: take or open a connection, write the request, read
 * the response header. After the header it either starts over for a redirect or proxy login, or
 * hands back a response whose body streams from the connection. Start posts Begin to the pool, and
 * each step continues in the callback of the asynchronous call before it. Every callback first
 * checks finished_, so completions that arrive after a failure or cancel do nothing. Deliver and
 * Fail end the operation through Finish, which removes the cancel and abort hooks, and result_ is
 * cleared as the task completes.
 */
#include "platform/http/HttpSendOperation.h"

#include "platform/http/HttpBodyReader.h"
#include "platform/http/HttpConnection.h"
#include "platform/http/HttpConnectionPool.h"
#include "platform/http/HttpConnector.h"
#include "platform/http/HttpRedirect.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/HttpResponseStream.h"
#include "platform/http/HttpRules.h"
#include "platform/http/HttpSendErrors.h"
#include "platform/http/SocketErrors.h"
#include "platform/http/StreamContent.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <utility>

namespace Platform::Http {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace Platform::Runtime;

namespace {

// The separator that joins several values of one request header on the wire.
const char* ValueSeparator(const std::string& name) {
    // Example: User-Agent values "A/1" and "B/2" go out as "A/1 B/2", Cookie values "a=1" and
    // "b=2" as "a=1; b=2", and any other header comma-separated.
    if (Text::EqualsIgnoringCase(name, "User-Agent")) return " ";
    if (Text::EqualsIgnoringCase(name, "Cookie")) return "; ";
    return ", ";
}

}  // namespace

Task<HttpSendOperation::Response> HttpSendOperation::Start(std::shared_ptr<HttpConnectionPool> pool,
                                                           std::shared_ptr<HttpRequestMessage> request,
                                                           std::optional<std::vector<uint8_t>> body,
                                                           CancellationToken token) {
    std::shared_ptr<HttpSendOperation> operation(new HttpSendOperation(pool, std::move(request), std::move(body), token));
    // The task shares the state, so it stays valid after result_ is cleared on completion.
    Task<Response> task(operation->result_);
    // The posted lambda holds the operation until Begin runs. If the post is refused, Begin never
    // runs and the task fails with ObjectDisposedException.
    if (!pool->Post([operation] { operation->Begin(); }))
        operation->result_->TrySetFromError(std::make_exception_ptr(ObjectDisposedException("SocketsHttpHandler")));
    return task;
}

HttpSendOperation::HttpSendOperation(std::shared_ptr<HttpConnectionPool> pool, std::shared_ptr<HttpRequestMessage> request,
                                     std::optional<std::vector<uint8_t>> body, CancellationToken token)
    : pool_(std::move(pool)),
      request_(std::move(request)),
      body_(std::move(body)),
      token_(std::move(token)),
      // Continuations never run on the I/O thread.
      result_(std::make_shared<TaskState<Response>>(true)) {}

void HttpSendOperation::Begin() {
    if (finished_) return;
    // Begin runs again after each redirect and proxy login; abortId_ is nonzero by then, so the
    // hooks are registered only on the first run.
    if (abortId_ == 0) {
        // Registered here, on the I/O thread, which alone touches the registration.
        std::weak_ptr<HttpSendOperation> weak = weak_from_this();
        // The hook holds only a weak pointer, so it never keeps an ended operation alive; when the
        // pool runs it, the request fails as canceled with a disposed handler as the inner error.
        abortId_ = pool_->Register([weak] {
            if (auto self = weak.lock())
                self->Fail(std::make_exception_ptr(TaskCanceledException(
                    "The operation was canceled.", std::make_exception_ptr(ObjectDisposedException("SocketsHttpHandler")))));
        });
        // The operation may already have failed while it was being registered; stop then.
        if (finished_) return;
        if (token_.CanBeCanceled()) {
            auto pool = pool_;
            // The token's callback only posts the failure, so Fail still runs on the I/O thread,
            // like all other access to this state.
            registration_ = token_.Register([weak, pool] {
                pool->Post([weak] {
                    if (auto self = weak.lock()) self->Fail(std::make_exception_ptr(TaskCanceledException("The operation was canceled.")));
                });
            });
        }
        // Checked after registering, so a token canceled before Begin still fails the request at
        // once.
        if (token_.IsCancellationRequested())
            return Fail(std::make_exception_ptr(TaskCanceledException("The operation was canceled.")));
    }
    const Uri& uri = *request_->RequestUri();
    host_ = uri.DnsSafeHost();
    port_ = uri.Port();
    tls_ = uri.Scheme() == "https";
    poolKey_ = uri.Scheme() + "://" + host_ + ":" + std::to_string(port_);
    // Kept to notice when a redirect changes the proxy.
    const std::string previousProxy = proxy_ ? proxy_->Endpoint() : "";
    try {
        proxy_ = HttpProxyRoute::For(pool_->Settings(), uri);
    } catch (...) {
        return Fail(std::current_exception());
    }
    // A proxy's credentials go to that proxy alone.
    if (!proxy_ || proxy_->Endpoint() != previousProxy) proxyAuthorization_.reset();
    // Plain requests to any server share the proxy's connections; a tunnel leads to one server.
    if (proxy_) poolKey_ = tls_ ? poolKey_ + " via " + proxy_->Endpoint() : "http proxy " + proxy_->Endpoint();
    connection_ = pool_->TakeIdle(poolKey_);
    // Only a reused connection may be retried after a closed-connection error.
    reused_ = connection_ != nullptr;
    if (reused_)
        WriteRequest();
    else
        Connect();
}

void HttpSendOperation::Connect() {
    auto self = shared_from_this();
    // connector_ is kept so Finish can cancel a connect still in progress; the callback holds self
    // to keep the operation alive until then.
    connector_ = HttpConnector::Start(pool_, poolKey_, host_, port_, tls_, proxy_,
                                      [self](std::shared_ptr<HttpConnection> connection, std::exception_ptr error) {
                                          self->OnConnected(std::move(connection), std::move(error));
                                      });
}

void HttpSendOperation::OnConnected(std::shared_ptr<HttpConnection> connection, std::exception_ptr error) {
    // A connect that completes after the operation ended is not used.
    if (finished_) return;
    if (error) return Fail(std::move(error));
    connection_ = std::move(connection);
    WriteRequest();
}

void HttpSendOperation::WriteRequest() {
    try {
        BuildWireRequest();
    } catch (...) {
        // A header value with a line break fails the request before any byte is written.
        return Fail(std::current_exception());
    }
    auto self = shared_from_this();
    connection_->Visit([&](auto& stream) {
        // The handler holds self and the connection so neither is destroyed during the write;
        // wire_ stays alive as a member.
        http::async_write(stream, *wire_, [self, connection = connection_](const boost::system::error_code& error, std::size_t) {
            self->OnWritten(error);
        });
    });
}

void HttpSendOperation::BuildWireRequest() {
    const Uri& uri = *request_->RequestUri();
    const auto& content = request_->Content();
    wire_ = std::make_unique<WireRequest>();
    auto& wire = *wire_;
    std::string method = HttpRules::ToUpper(request_->Method().Method());
    wire.method_string(method);
    // Plain http through a proxy sends the absolute URI and may add Proxy-Authorization; https
    // runs inside a tunnel, so the server sees only the path.
    if (proxy_ && !tls_) {
        // The proxy is told the whole URI, without user information or fragment.
        wire.target("http://" + uri.IdnHost() + (uri.IsDefaultPort() ? "" : ":" + std::to_string(uri.Port())) +
                    uri.PathAndQuery());
        if (proxyAuthorization_) wire.set(http::field::proxy_authorization, *proxyAuthorization_);
    } else {
        wire.target(uri.PathAndQuery());
    }
    // Every version other than 1.0 is sent as 1.1.
    wire.version(request_->Version() == HttpVersion::Version10() ? 10 : 11);
    // A Host the caller set is kept; otherwise it is the host plus any non-default port.
    if (!request_->Headers().Contains("Host"))
        wire.set(http::field::host, uri.IdnHost() + (uri.IsDefaultPort() ? "" : ":" + std::to_string(uri.Port())));
    auto copy = [&](const HttpHeaders& headers) {
        for (const auto& entry : headers.Entries()) {
            // The framing of the body is the handler's business.
            if (Text::EqualsIgnoringCase(entry.Name, "Content-Length") ||
                Text::EqualsIgnoringCase(entry.Name, "Transfer-Encoding"))
                continue;
            std::string value = boost::algorithm::join(entry.Values, ValueSeparator(entry.Name));
            if (HttpRules::ContainsNewLine(value))
                throw HttpRequestException("New-line or NUL characters are not allowed in header values (header '" +
                                           entry.Name + "').");
            wire.insert(entry.Name, value);
        }
    };
    copy(request_->Headers());
    // Content headers such as Content-Type are written after the request headers.
    if (content) copy(content->Headers());
    auto& body = wire.body();
    // The whole body is one buffer with more set to false, so the serializer writes it and ends
    // the message.
    body.more = false;
    if (body_) {
        // The buffer points into body_, which must outlive the write; body_ is reset only in
        // TryRedirect, after the response has arrived.
        body.data = body_->data();
        body.size = body_->size();
        wire.content_length(body_->size());
    } else {
        body.data = nullptr;
        body.size = 0;
        // A POST, PUT or PATCH without a body states Content-Length: 0; other methods send no
        // length at all.
        if (method == "POST" || method == "PUT" || method == "PATCH") wire.content_length(0);
    }
}

bool HttpSendOperation::RetryOnNewConnection(const boost::system::error_code& error) {
    // A pooled connection the server closed meanwhile: once more on a new connection.
    if (!reused_ || retried_ || !SocketErrors::IsConnectionClosed(error)) return false;
    retried_ = true;
    reused_ = false;
    connection_->Close();
    connection_.reset();
    Connect();
    return true;
}

void HttpSendOperation::OnWritten(const boost::system::error_code& error) {
    if (finished_) return;
    if (error) {
        if (RetryOnNewConnection(error)) return;
        return Fail(HttpSendErrors::WriteFailed(error));
    }
    ReadHeader();
}

void HttpSendOperation::ReadHeader() {
    // Every header read, including the one after an interim 1xx, uses a new parser for a new
    // message.
    parser_ = std::make_unique<Parser>();
    parser_->header_limit(static_cast<std::uint32_t>(pool_->Settings().MaxResponseHeadersLength));
    // No body limit here; the body is read later by HttpBodyReader.
    parser_->body_limit(boost::none);
    // A HEAD response may announce a length but has no body; skip keeps the parser from waiting
    // for one.
    if (request_->Method() == HttpMethod::Head()) parser_->skip(true);
    auto self = shared_from_this();
    connection_->Visit([&](auto& stream) {
        // Bytes read past the header stay in the connection's buffer for the body reader or the
        // next response.
        http::async_read_header(stream, connection_->Buffer(), *parser_,
                                [self, connection = connection_](const boost::system::error_code& error, std::size_t) {
                                    self->OnHeader(error);
                                });
    });
}

void HttpSendOperation::OnHeader(const boost::system::error_code& error) {
    if (finished_) return;
    if (error) {
        bool endedEarly = error == http::error::end_of_stream || SocketErrors::IsConnectionClosed(error);
        // Only an end before any byte of the response is retried; a response cut off partway is
        // reported.
        if (!parser_->got_some() && endedEarly && RetryOnNewConnection(asio::error::eof)) return;
        return Fail(HttpSendErrors::HeaderFailed(error, pool_->Settings().MaxResponseHeadersLength));
    }
    auto& message = parser_->get();
    int status = static_cast<int>(message.result_int());
    // 101 is not treated as interim and becomes the response itself.
    if (status >= 100 && status < 200 && status != 101) {
        // Interim responses (100 Continue...) precede the real one.
        ReadHeader();
        return;
    }
    Response response;
    std::vector<std::pair<std::string, std::string>> contentHeaders;
    try {
        response = std::make_shared<HttpResponseMessage>(status);
        // Beast reports an empty reason on the wire as its own phrase for the code; that one,
        // like an empty reason, leaves the standard phrase in place.
        auto reason = message.reason();
        if (!reason.empty() && reason != http::obsolete_reason(static_cast<http::status>(status)))
            response->SetReasonPhrase(std::string(reason));
        response->SetVersion(message.version() == 10 ? HttpVersion::Version10() : HttpVersion::Version11());
        for (const auto& field : message) {
            std::string name(field.name_string());
            std::string value(field.value());
            // Names not allowed on a response are set aside and later added to the content's
            // headers.
            if (HttpHeaders::IsAllowed(HttpHeaderKind::Response, name))
                response->Headers().TryAddWithoutValidation(name, value);
            else
                contentHeaders.emplace_back(std::move(name), std::move(value));
        }
        response->SetRequestMessage(request_);
    } catch (...) {
        // A status or reason the message classes reject makes the whole response invalid.
        return Fail(HttpSendErrors::InvalidResponse(std::current_exception()));
    }
    // Proxy login is tried before a redirect; either one starts the next request and drops this
    // response.
    if (TryProxyAuthentication(*response) || TryRedirect(*response)) return;

    // The server's keep-alive answer, overridden to false when the request asked for Connection:
    // close.
    bool keepAlive = message.keep_alive();
    std::vector<std::string> connection;
    if (request_->Headers().TryGetValues("Connection", connection))
        for (const auto& value : connection)
            if (Text::EqualsIgnoringCase(value, "close")) keepAlive = false;
    // The connection and parser move into the reader, so connection_ and parser_ are empty from
    // here on.
    auto reader = HttpBodyReader::Start(pool_, std::move(connection_), std::move(parser_), keepAlive);
    auto content = std::make_shared<StreamContent>(std::make_shared<HttpResponseStream>(reader));
    for (const auto& [name, value] : contentHeaders) content->Headers().TryAddWithoutValidation(name, value);
    response->SetContent(content);
    Deliver(std::move(response));
}

bool HttpSendOperation::TryRedirect(HttpResponseMessage& response) {
    auto redirect = HttpRedirect::Of(*request_, response, redirects_, pool_->Settings());
    if (!redirect) return false;
    // Counted before Begin, so the next response is checked against the new count.
    ++redirects_;
    redirect->ApplyTo(*request_);
    // A GET carries no body, so the copy is dropped; otherwise the same bytes go to the new
    // target.
    if (redirect->ChangesToGet()) body_.reset();

    // Must come before Begin, which puts the next connection into connection_.
    ReleaseConnection();
    Begin();
    return true;
}

bool HttpSendOperation::TryProxyAuthentication(const HttpResponseMessage& response) {
    // Only for plain http through a proxy, and only once: after one try proxyAuthorization_ is
    // set, so a second 407 goes back to the caller.
    if (response.StatusCode() != 407 || !proxy_ || tls_ || proxyAuthorization_) return false;
    std::vector<std::string> offered;
    if (!response.Headers().TryGetValues("Proxy-Authenticate", offered) || !HttpProxyRoute::OffersBasic(offered))
        return false;
    proxyAuthorization_ = proxy_->BasicAuthorization();
    // With no credentials for this proxy, the 407 goes back to the caller.
    if (!proxyAuthorization_) return false;
    ReleaseConnection();
    Begin();
    return true;
}

void HttpSendOperation::ReleaseConnection() {
    // The body of the response left behind is not wanted: keep the connection only when nothing
    // of it is left.
    bool reusable = parser_->is_done() && parser_->get().keep_alive() && connection_->Buffer().size() == 0;
    if (reusable)
        pool_->ReturnIdle(std::move(connection_));
    else
        connection_->Close();
    connection_.reset();
    parser_.reset();
    // The next hop may again retry once on a stale pooled connection.
    retried_ = false;
}

// The result is let go at once: what it carries belongs to the caller from then on.
void HttpSendOperation::Deliver(Response response) {
    // Finish runs first, so the cancel and abort hooks are gone before the caller gets the
    // response.
    Finish();
    std::exchange(result_, nullptr)->TrySetResult(std::move(response));
}

void HttpSendOperation::Fail(std::exception_ptr error) {
    if (finished_) return;
    Finish();
    // The connection is closed mid-request and never pooled; any callback still pending then meets
    // finished_ and returns.
    if (connection_) {
        connection_->Close();
        connection_.reset();
    }
    std::exchange(result_, nullptr)->TrySetFromError(std::move(error));
}

void HttpSendOperation::Finish() {
    finished_ = true;
    // Stops a connect in progress; its callback, if it still runs, finds finished_ set.
    if (connector_) connector_->Cancel();
    if (abortId_ != 0) pool_->Unregister(abortId_);
    registration_.Dispose();
}

}  // namespace Platform::Http
