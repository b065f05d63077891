/*
 * Sends HTTP requests through a platform URL session. SendAsync applies the proxy once and turns
 * the request's headers, cookies and body into a native request. Send then starts a data task and
 * files an InflightRecord under the task's address, where the session delegate, bound to this
 * handler on the first send, finds and completes it. InflightLock guards the table and disposed_,
 * and SessionLock guards the session, which ConfigureSessionProxy may replace. Dispose empties the
 * table, ends each record and invalidates the session.
 */
#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"

#include "Quillnote.Html.Mac.Installer/transport/BodyInputStream.h"
#include "Quillnote.Html.Mac.Installer/transport/DataTaskStream.h"
#include "Quillnote.Html.Mac.Installer/transport/InflightRecord.h"
#include "platform/cfnetwork/CFNetworkProxyKeys.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSErrorException.h"
#include "platform/foundation/NSMutableDictionary.h"
#include "platform/foundation/NSMutableURLRequest.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/http/HttpHeaders.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/HttpRules.h"
#include "platform/http/ICookieContainer.h"
#include "platform/http/ICredentials.h"
#include "platform/http/IWebProxy.h"
#include "platform/runtime/Async.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Uri.h"
#include "platform/security/X509CertificateCollection.h"

#include <algorithm>

namespace Quillnote::Html::Mac {

using namespace Platform::Foundation;
using namespace Platform::Runtime;
using Platform::Http::HttpRequestException;
using Platform::Http::HttpRequestMessage;
using Platform::Http::HttpRules;
using Platform::Http::HttpResponseMessage;

const std::string UrlSessionHandler::KeepHeadersAfterDecompressionSwitch =
    "Quillnote.UrlSessionHandler.KeepHeadersAfterDecompression";
const std::string UrlSessionHandler::NoMissingCertificateHandlingSwitch =
    "Quillnote.UrlSessionHandler.NoMissingCertificateHandling";
const std::string UrlSessionHandler::AllowSameOriginRedirectCredentialsSwitch =
    "Quillnote.UrlSessionHandler.AllowSameOriginRedirectCredentials";

namespace {

std::shared_ptr<NSURLSessionConfiguration> Required(std::shared_ptr<NSURLSessionConfiguration> configuration) {
    if (!configuration) throw MissingArgumentException("configuration");
    return configuration;
}

std::exception_ptr HandlerDisposed() {
    return std::make_exception_ptr(ObjectDisposedException("UrlSessionHandler", "Cannot access a disposed object."));
}

// Reads 81920 bytes at a time until Read returns 0 or less: a 200000-byte body takes reads of
// 81920, 81920 and 36160, then one that returns 0.
std::shared_ptr<NSData> ReadToEnd(Stream& stream) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(81920);
    for (;;) {
        int read = stream.Read(buffer.data(), static_cast<int>(buffer.size()));
        if (read <= 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + read);
    }
    return std::make_shared<NSData>(std::move(bytes));
}

}  // namespace

UrlSessionHandler::UrlSessionHandler(std::shared_ptr<NSURLSessionConfiguration> configuration) {
    configuration = Required(std::move(configuration));
    // The handler starts with the configuration's cellular setting; BuildNativeRequest puts
    // allowsCellularAccess_ on every native request.
    allowsCellularAccess_ = configuration->allowsCellularAccess();
    EnsureModifiability();
    followRedirects_ = true;
    // The delegate reaches this handler once the first request binds it (SendAsync).
    delegate_ = std::make_shared<UrlSessionHandlerDelegate>();
    session_ = NSURLSession::sessionWithConfiguration(configuration, delegate_, nullptr);
}

UrlSessionHandler::~UrlSessionHandler() { Dispose(); }

void UrlSessionHandler::EnsureModifiability() const {
    // requestsStarted_ is set at the very start of SendAsync, even for a call that then fails, so
    // after any send every setter below throws.
    if (requestsStarted_)
        throw InvalidOperationException(
            "This instance has already started one or more requests. Properties can only be modified before sending the "
            "first request.");
}

void UrlSessionHandler::SetAllowsCellularAccess(bool allows) {
    EnsureModifiability();
    allowsCellularAccess_ = allows;
}

void UrlSessionHandler::SetFollowRedirects(bool follow) {
    EnsureModifiability();
    followRedirects_ = follow;
}

void UrlSessionHandler::SetCachingDisabled(bool disabled) {
    EnsureModifiability();
    cachingDisabled_ = disabled;
}

void UrlSessionHandler::SetProxyEnabled(bool enabled) {
    EnsureModifiability();
    proxyEnabled_ = enabled;
}

void UrlSessionHandler::SetProxy(std::shared_ptr<Platform::Http::IWebProxy> proxy) {
    EnsureModifiability();
    proxy_ = std::move(proxy);
}

void UrlSessionHandler::SetCookies(std::shared_ptr<Platform::Http::ICookieContainer> cookies) {
    EnsureModifiability();
    cookies_ = std::move(cookies);
}

void UrlSessionHandler::SetServerCredentials(std::shared_ptr<Platform::Http::ICredentials> credentials) {
    EnsureModifiability();
    serverCredentials_ = std::move(credentials);
}

void UrlSessionHandler::SetProxyCredentials(std::shared_ptr<Platform::Http::ICredentials> credentials) {
    EnsureModifiability();
    proxyCredentials_ = std::move(credentials);
}

void UrlSessionHandler::SetClientCertificateOptions(ClientCertificateOption option) {
    EnsureModifiability();
    clientCertificateOptions_ = option;
}

void UrlSessionHandler::SetTrustOverride(TrustCallback callback) {
    EnsureModifiability();
    trustOverride_ = std::move(callback);
}

void UrlSessionHandler::SetServerCertificateCustomValidationCallback(ServerCertificateCallback callback) {
    EnsureModifiability();
    serverCertificateCallback_ = std::move(callback);
}

void UrlSessionHandler::SetInMemoryBodyLimit(int64_t limit) {
    EnsureModifiability();
    inMemoryBodyLimit_ = limit;
}

std::shared_ptr<Platform::Security::X509CertificateCollection> UrlSessionHandler::ClientCertificates() {
    if (clientCertificateOptions_ != ClientCertificateOption::Manual)
        throw InvalidOperationException("Enable manual options first on ClientCertificateOptions");
    // The collection is made once, and the same one is returned on every call for the caller to
    // fill.
    std::call_once(clientCertificatesMade_,
                   [this] { clientCertificates_ = std::make_shared<Platform::Security::X509CertificateCollection>(); });
    return clientCertificates_;
}

bool UrlSessionHandler::TryInvokeServerCertificateCustomValidationCallback(
    const std::shared_ptr<HttpRequestMessage>& request, const std::shared_ptr<Platform::Security::SecTrust>& serverTrust,
    bool& trusted) const {
    trusted = false;
    // With no callback, returns false and leaves trusted false; otherwise returns true, with the
    // callback's verdict in trusted.
    if (!serverCertificateCallback_) return false;
    trusted = serverCertificateCallback_(request, serverTrust);
    return true;
}

bool UrlSessionHandler::HasCompressedEncoding(const std::string& contentEncoding) {
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = contentEncoding.find(',', start);
        // Example: "identity, GZip" splits into "identity" and " GZip"; the second, once trimmed,
        // matches gzip ignoring case, so the result is true. An empty string is one empty piece
        // and gives false.
        std::string piece = contentEncoding.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (IsCompressedEncoding(std::string(Text::Trim(piece)))) return true;
        if (comma == std::string::npos) return false;
        start = comma + 1;
    }
}

bool UrlSessionHandler::IsCompressedEncoding(const std::optional<std::string>& encoding) {
    if (!encoding) return false;
    for (const char* compressed : {"gzip", "deflate", "br", "compress", "zstd"})
        if (Text::EqualsIgnoringCase(*encoding, compressed)) return true;
    return false;
}

std::exception_ptr UrlSessionHandler::ErrorFromNSError(const std::shared_ptr<NSError>& error) {
    auto inner = std::make_exception_ptr(NSErrorException(error));
    // Only the cancellation codes, in the URL or CFNetwork domain, become
    // OperationCanceledException, carrying the error's description or a fixed message when that is
    // empty. Every other error becomes HttpRequestException, and both keep the native error as the
    // inner exception; error must not be null.
    bool platformDomain = error->domain() == NSURLErrorDomain || error->domain() == kCFErrorDomainCFNetwork;
    int64_t code = error->code();
    if (platformDomain && (code == NSURLErrorCancelled || code == NSURLErrorUserCancelledAuthentication ||
                           code == kCFURLErrorCancelled)) {
        std::string description = error->stringForKey(NSLocalizedDescriptionKey);
        return std::make_exception_ptr(
            OperationCanceledException(description.empty() ? "The operation was canceled." : description, inner));
    }
    return std::make_exception_ptr(HttpRequestException(error->localizedDescription(), inner));
}

std::shared_ptr<NSURLSession> UrlSessionHandler::Session() const {
    // session_ is read under SessionLock because ConfigureSessionProxy can replace it.
    std::lock_guard lock(SessionLock);
    return session_;
}

std::shared_ptr<NSURLSessionConfiguration> UrlSessionHandler::SessionConfiguration() const {
    return Session()->configuration();
}

std::vector<std::shared_ptr<NSURLSessionDataTask>> UrlSessionHandler::InflightTasks() const {
    std::lock_guard lock(InflightLock);
    std::vector<std::shared_ptr<NSURLSessionDataTask>> tasks;
    for (const auto& [key, entry] : inflightTable_) tasks.push_back(entry.Task);
    return tasks;
}

// Sending.

UrlSessionHandler::ResponseTask UrlSessionHandler::SendAsync(std::shared_ptr<HttpRequestMessage> request,
                                                             CancellationToken token) {
    requestsStarted_ = true;
    try {
        if (!request) throw MissingArgumentException("request");
        // weak_from_this and shared_from_this need the handler to be owned by a shared_ptr;
        // otherwise shared_from_this throws, and the catch turns that into a failed task.
        std::call_once(delegateBound_, [this] { delegate_->Bind(weak_from_this()); });
        // This runs before the data task is made, so Send creates the task from the session that
        // carries the proxy.
        ConfigureSessionProxy(request);
        auto self = shared_from_this();
        // Unwrap flattens the nested task; an error from building the request is rethrown by
        // created.Get() and fails the returned task.
        return Async::Unwrap(CreateRequest(request).ContinueWith(
            [self, request, token](Platform::Runtime::Task<std::shared_ptr<NSMutableURLRequest>> created) {
                return self->Send(request, created.Get(), token);
            }));
    } catch (...) {
        // Synchronous errors, such as a null request or an unsupported proxy scheme, come back as
        // a failed task rather than as an exception.
        return ResponseTask::FromException(std::current_exception());
    }
}

UrlSessionHandler::ResponseTask UrlSessionHandler::Send(const std::shared_ptr<HttpRequestMessage>& request,
                                                        const std::shared_ptr<NSMutableURLRequest>& nativeRequest,
                                                        const CancellationToken& token) {
    auto task = Session()->dataTaskWithRequest(nativeRequest);
    std::optional<std::string> requestUrl;
    if (request->RequestUri()) requestUrl = request->RequestUri()->AbsoluteUri();
    auto record = std::make_shared<InflightRecord>(requestUrl, token, request);

    bool disposed = false;
    {
        std::lock_guard lock(InflightLock);
        // This is checked under the same lock that Dispose sets disposed_ under, so each record is
        // either entered and later ended by Dispose, or ended below.
        if (disposed_) {
            disposed = true;
        } else {
            // The key is the task's address; the entry's shared_ptr keeps the task alive while it
            // stays in the table.
            inflightTable_.emplace(task.get(), InflightEntry{task, record});
            // Runs at once, on this thread and under this lock, when the token is cancelled already.
            std::weak_ptr<UrlSessionHandler> weakHandler = weak_from_this();
            std::weak_ptr<NSURLSessionTask> weakTask = task;
            auto completion = record->CompletionSource();
            // Once the response was handed over, this only ends the task and drops the record:
            // the body's stream is neither failed nor ended, so a reader of it waits until its
            // own token or limit ends the read (a copy of the content stops with the record's
            // token). Kept so: from the hand-over on, the body is the reader's to end.
            record->CallerRegistration = token.Register([weakHandler, weakTask, completion] {
                auto handler = weakHandler.lock();
                auto cancelled = weakTask.lock();
                if (handler && cancelled) handler->RemoveInflightRecord(cancelled, true, false);
                completion.TrySetCanceled();
            });
            // This is false when an already-cancelled token's callback removed the record during
            // Register; the registration is then released and the task is never resumed.
            if (!IsInflight(*task, *record)) {
                record->CallerRegistration.Dispose();
            } else if (task->state() == NSURLSessionTaskStateSuspended) {
                task->resume();
            }
        }
    }
    if (disposed) {
        // Never entered: ended here as the disposal ends the others.
        record->CancellationSource.Cancel();
        record->CompletionSource().TrySetCanceled();
        record->Stream()->TrySetException(HandlerDisposed());
        task->cancel();
    }
    // Completed by the session delegate with the response, or cancelled by the token callback or
    // by disposal.
    return record->CompletionSource().GetTask();
}

Platform::Runtime::Task<std::shared_ptr<NSMutableURLRequest>> UrlSessionHandler::CreateRequest(
    const std::shared_ptr<HttpRequestMessage>& request) {
    auto headers = NSMutableDictionary::dictionary();
    // A Cookie header from the container is added only when the request has a URI and the session
    // configuration has cookie storage; the container is read under InflightLock.
    if (cookies_ && request->RequestUri() && SessionConfiguration()->HTTPCookieStorage()) {
        std::string cookie;
        {
            std::lock_guard lock(InflightLock);
            cookie = cookies_->GetCookieHeader(*request->RequestUri());
        }
        if (!cookie.empty()) headers->setObject(cookie, "Cookie");
    }
    // Request headers go in first and content headers only after the body stream is read, so a
    // content header replaces a request header of the same name.
    AddManagedHeaders(*headers, request->Headers());
    auto content = request->Content();
    // Without content, the native request is built at once and returned as a completed task.
    if (!content)
        return Platform::Runtime::Task<std::shared_ptr<NSMutableURLRequest>>::FromResult(
            BuildNativeRequest(request, headers, nullptr));
    auto self = shared_from_this();
    return content->ReadAsStreamAsync().ContinueWith(
        [self, request, headers, content](Platform::Runtime::Task<std::shared_ptr<Stream>> read) {
            // Get rethrows any error from reading the content, which fails the request's task.
            auto stream = read.Get();
            self->AddManagedHeaders(*headers, content->Headers());
            return self->BuildNativeRequest(request, headers, stream);
        });
}

std::shared_ptr<NSMutableURLRequest> UrlSessionHandler::BuildNativeRequest(
    const std::shared_ptr<HttpRequestMessage>& request, const std::shared_ptr<NSMutableDictionary>& headers,
    const std::shared_ptr<Stream>& bodyStream) {
    auto native = std::make_shared<NSMutableURLRequest>();
    native->setAllowsCellularAccess(allowsCellularAccess_);
    // With caching disabled, local cache data is ignored; otherwise the protocol's cache policy
    // applies.
    native->setCachePolicy(cachingDisabled_ ? NSURLRequestReloadIgnoringLocalCacheData : NSURLRequestUseProtocolCachePolicy);
    native->setHTTPMethod(HttpRules::ToUpper(request->Method().Method()));
    native->setURL(request->RequestUri() ? NSURL::URLWithString(request->RequestUri()->AbsoluteUri()) : nullptr);
    native->setAllHTTPHeaderFields(headers);
    if (bodyStream) {
        // A seekable body is rewound, so it is sent from its start whatever position it was left
        // at.
        if (bodyStream->CanSeek()) bodyStream->SetPosition(0);
        auto length = request->Content()->ContentLength();
        // A known length at or under inMemoryBodyLimit_ is read into memory, while an unknown or
        // larger length is streamed. Example with a limit of 65536: a Content-Length of 1000 goes
        // in memory, and no Content-Length goes through BodyInputStream.
        if (length && *length <= inMemoryBodyLimit_) {
            native->setHTTPBody(ReadToEnd(*bodyStream));
        } else {
            native->setHTTPBodyStream(std::make_shared<BodyInputStream>(bodyStream));
        }
    }
    return native;
}

void UrlSessionHandler::AddManagedHeaders(NSMutableDictionary& headers, const Platform::Http::HttpHeaders& collection) const {
    for (const auto& header : collection.Entries()) {
        auto separator = headerSeparators_.find(header.Name);
        // The separator is looked up by header name in headerSeparators_, with a comma as the
        // default: values "a" and "b" give "a,b".
        const std::string& between = separator == headerSeparators_.end() ? std::string(",") : separator->second;
        std::string joined;
        for (const auto& value : header.Values) {
            if (&value != &header.Values.front()) joined += between;
            joined += value;
        }
        headers.setObject(joined, header.Name);
    }
}

void UrlSessionHandler::ConfigureSessionProxy(const std::shared_ptr<HttpRequestMessage>& request) {
    std::shared_ptr<NSURLSession> previous;
    {
        std::lock_guard lock(SessionLock);
        // After the first send that gets past TryGetProxyDictionary, later sends return here, so
        // the first request's URI decides the proxy for all of them.
        if (proxyApplied_ || disposed_) return;
        std::shared_ptr<NSDictionary> dictionary;
        // A false result (no proxy object or no request URI) keeps the session unchanged but still
        // marks the proxy as applied. An unsupported scheme throws before proxyApplied_ is set, so
        // the next send tries again.
        if (TryGetProxyDictionary(request->RequestUri(), dictionary)) {
            auto configuration = session_->configuration();
            configuration->setConnectionProxyDictionary(dictionary);
            // The new session gets a new delegate, bound right away, because delegateBound_ only
            // ever binds the first delegate.
            auto delegate = std::make_shared<UrlSessionHandlerDelegate>();
            delegate->Bind(weak_from_this());
            previous = std::exchange(session_, NSURLSession::sessionWithConfiguration(configuration, delegate, nullptr));
            previous->invalidateAndCancel();
        }
        proxyApplied_ = true;
    }
    // The previous session is let go outside the lock.
}

bool UrlSessionHandler::TryGetProxyDictionary(const std::optional<Uri>& target,
                                              std::shared_ptr<NSDictionary>& dictionary) const {
    namespace Keys = Platform::CFNetwork;
    // A disabled proxy yields an empty dictionary, which still replaces the session.
    if (!proxyEnabled_) {
        dictionary = NSDictionary::dictionary();
        return true;
    }
    if (!proxy_ || !target) return false;
    if (proxy_->IsBypassed(*target)) {
        dictionary = NSDictionary::dictionary();
        return true;
    }
    auto proxyUri = proxy_->GetProxy(*target);
    // When there is no proxy for the target, or the proxy is the target itself, the connection is
    // direct and the dictionary is empty.
    if (!proxyUri || *proxyUri == *target) {
        dictionary = NSDictionary::dictionary();
        return true;
    }
    if (!Text::EqualsIgnoringCase(proxyUri->Scheme(), "http"))
        throw NotSupportedException("The proxy scheme '" + proxyUri->Scheme() +
                                    "' is not supported. Only 'http' proxies are supported.");
    // HTTP and HTTPS traffic go through the same proxy.
    auto entries = NSMutableDictionary::dictionary();
    // The same host and port are set for HTTP and HTTPS; an empty host is left out, but the port
    // is always set.
    auto port = NSNumber::numberWithInt(proxyUri->Port());
    std::string host = proxyUri->DnsSafeHost();
    entries->setObject(NSNumber::numberWithInt(1), Keys::kCFNetworkProxiesHTTPEnable);
    if (!host.empty()) entries->setObject(host, Keys::kCFStreamPropertyHTTPProxyHost);
    entries->setObject(port, Keys::kCFStreamPropertyHTTPProxyPort);
    if (!host.empty()) entries->setObject(host, Keys::kCFStreamPropertyHTTPSProxyHost);
    entries->setObject(port, Keys::kCFStreamPropertyHTTPSProxyPort);
    entries->setObject(NSNumber::numberWithInt(1), Keys::kCFNetworkProxiesHTTPSEnable);
    dictionary = entries;
    return true;
}

// The in-flight table.

std::shared_ptr<UrlSessionHandler::InflightRecord> UrlSessionHandler::FindInflightRecord(const NSURLSessionTask& task) const {
    std::lock_guard lock(InflightLock);
    // Null when the task was never entered, or when its record was removed by cancellation or
    // disposal.
    auto found = inflightTable_.find(&task);
    return found == inflightTable_.end() ? nullptr : found->second.Record;
}

bool UrlSessionHandler::IsInflight(const NSURLSessionTask& task, const InflightRecord& record) const {
    std::lock_guard lock(InflightLock);
    auto found = inflightTable_.find(&task);
    // This matches the record itself, not only the task's key.
    return found != inflightTable_.end() && found->second.Record.get() == &record;
}

void UrlSessionHandler::RemoveInflightRecord(const std::shared_ptr<NSURLSessionTask>& task, bool cancel,
                                             bool releaseRegistration) {
    std::shared_ptr<InflightRecord> record;
    {
        std::lock_guard lock(InflightLock);
        auto found = inflightTable_.find(task.get());
        // When the record is already gone, another remover got there first and this call does
        // nothing, so concurrent removers act only once.
        if (found == inflightTable_.end()) return;
        record = std::move(found->second.Record);
        inflightTable_.erase(found);
    }
    // Waits for the cancellation callback when it is running on another thread.
    if (releaseRegistration) record->CallerRegistration.Dispose();
    if (cancel) {
        // Cancelling the record's token stops copies of the response content; the native task is
        // cancelled after that.
        record->CancellationSource.Cancel();
        task->cancel();
    }
}

// Disposal.

void UrlSessionHandler::Dispose() { Dispose(true); }

void UrlSessionHandler::Dispose(bool) {
    std::vector<InflightEntry> entries;
    {
        std::lock_guard lock(InflightLock);
        // disposed_ is set under the same lock that Send checks it under, so no record can be
        // entered once the table is emptied.
        disposed_ = true;
        for (auto& [key, entry] : inflightTable_) entries.push_back(std::move(entry));
        inflightTable_.clear();
    }
    for (auto& entry : entries) {
        auto& record = *entry.Record;
        // Each record is ended outside the lock, in this order: registration released, token
        // cancelled, completion cancelled (a no-op once the response was handed over), body stream
        // failed with ObjectDisposedException for any waiting reader, and task cancelled.
        record.CallerRegistration.Dispose();
        record.CancellationSource.Cancel();
        record.CompletionSource().TrySetCanceled();
        record.Stream()->TrySetException(HandlerDisposed());
        entry.Task->cancel();
    }
    std::lock_guard lock(SessionLock);
    // A later Dispose, such as the destructor's after an explicit one, finds the table empty and
    // only invalidates the session again.
    session_->invalidateAndCancel();
}

}  // namespace Quillnote::Html::Mac
