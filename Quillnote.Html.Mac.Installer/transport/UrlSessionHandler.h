#pragma once

#include "platform/foundation/NSURLSessionDataDelegate.h"
#include "platform/http/HttpMessageHandler.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Task.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Platform::Foundation {
class NSDictionary;
class NSError;
class NSHTTPCookie;
class NSMutableDictionary;
class NSMutableURLRequest;
class NSURLProtectionSpace;
class NSURLSession;
class NSURLSessionConfiguration;
class NSURLSessionDataTask;
class NSURLSessionTask;
}  // namespace Platform::Foundation

namespace Platform::Http {
class HttpHeaders;
class ICookieContainer;
class ICredentials;
class IWebProxy;
}  // namespace Platform::Http

namespace Platform::Runtime {
class Uri;
}

namespace Platform::Security {
class SecTrust;
class X509CertificateCollection;
}  // namespace Platform::Security

namespace Quillnote::Html::Mac {

class BodyInputStream;
class CertificateHelper;
class DataTaskStream;
class DataTaskStreamContent;
class DirectStreamContent;
class InflightRecord;

// An HTTP message handler that carries an HTTP client's requests over the platform's
// URL-loading system: every request becomes a data task of the one URL session the handler
// owns, and the session's delegate turns the platform's answers back into a response.
//
// A sender's task completes when the first bytes of the body arrive, or when a response
// without a body ends: never at the headers alone. The body is then read while it still
// arrives, at most one received chunk per read. Every response reports HTTP version 1.1.
// Disposing a response ends its request; disposing the handler ends every request in flight.
//
// Create handlers with std::make_shared (the delegate reaches the handler through a weak
// reference; see UrlSessionHandlerDelegate). Options can be changed only before the first
// request (EnsureModifiability).
//
// Locks, in this order: InflightLock before an InflightRecord's RecordLock; SessionLock never
// together with InflightLock; a DataTaskStream's ChunkLock never while either of the first two
// is held.
class UrlSessionHandler : public Platform::Http::HttpMessageHandler,
                          public std::enable_shared_from_this<UrlSessionHandler> {
public:
    // The session's delegate (below), and the parts of the handler, each a class of its own.
    class UrlSessionHandlerDelegate;
    using InflightRecord = Quillnote::Html::Mac::InflightRecord;
    using DirectStreamContent = Quillnote::Html::Mac::DirectStreamContent;
    using DataTaskStreamContent = Quillnote::Html::Mac::DataTaskStreamContent;
    using DataTaskStream = Quillnote::Html::Mac::DataTaskStream;
    using BodyInputStream = Quillnote::Html::Mac::BodyInputStream;
    using CertificateHelper = Quillnote::Html::Mac::CertificateHelper;

    using ResponseTask = Platform::Runtime::Task<std::shared_ptr<Platform::Http::HttpResponseMessage>>;
    // Asked first on a server-trust challenge: (this handler, the request's URL text, the
    // server's trust) -> trusted.
    using TrustCallback = std::function<bool(UrlSessionHandler&, const std::optional<std::string>&,
                                             const std::shared_ptr<Platform::Security::SecTrust>&)>;
    // Tried on a server-trust challenge when there is no TrustOverride: (the request, the
    // server's trust) -> trusted.
    using ServerCertificateCallback = std::function<bool(const std::shared_ptr<Platform::Http::HttpRequestMessage>&,
                                                         const std::shared_ptr<Platform::Security::SecTrust>&)>;
    // Manual: client-certificate challenges are answered from ClientCertificates.
    enum class ClientCertificateOption { Manual = 0, Automatic = 1 };

    // The switches the delegate looks up each time they apply (absent, hence off, unless set).
    static const std::string KeepHeadersAfterDecompressionSwitch;
    static const std::string NoMissingCertificateHandlingSwitch;
    static const std::string AllowSameOriginRedirectCredentialsSwitch;

    // MissingArgumentException "configuration" for none, before any URL session exists.
    explicit UrlSessionHandler(std::shared_ptr<Platform::Foundation::NSURLSessionConfiguration> configuration);
    ~UrlSessionHandler() override;
    UrlSessionHandler(const UrlSessionHandler&) = delete;
    UrlSessionHandler& operator=(const UrlSessionHandler&) = delete;

    ResponseTask SendAsync(std::shared_ptr<Platform::Http::HttpRequestMessage> request,
                           Platform::Runtime::CancellationToken token) override;
    // Ends every request in flight (its sender's task cancelled, its body failing with an
    // object-disposed error) and invalidates the URL session. Idempotent.
    void Dispose() override;

    // InvalidOperationException once the first request has started.
    void EnsureModifiability() const;

    // Options. Every setter passes through EnsureModifiability.
    bool AllowsCellularAccess() const { return allowsCellularAccess_; }
    void SetAllowsCellularAccess(bool allows);
    bool FollowRedirects() const { return followRedirects_; }
    void SetFollowRedirects(bool follow);
    bool CachingDisabled() const { return cachingDisabled_; }
    void SetCachingDisabled(bool disabled);
    bool ProxyEnabled() const { return proxyEnabled_; }
    void SetProxyEnabled(bool enabled);
    const std::shared_ptr<Platform::Http::IWebProxy>& Proxy() const { return proxy_; }
    void SetProxy(std::shared_ptr<Platform::Http::IWebProxy> proxy);
    const std::shared_ptr<Platform::Http::ICookieContainer>& Cookies() const { return cookies_; }
    void SetCookies(std::shared_ptr<Platform::Http::ICookieContainer> cookies);
    const std::shared_ptr<Platform::Http::ICredentials>& ServerCredentials() const { return serverCredentials_; }
    void SetServerCredentials(std::shared_ptr<Platform::Http::ICredentials> credentials);
    const std::shared_ptr<Platform::Http::ICredentials>& ProxyCredentials() const { return proxyCredentials_; }
    void SetProxyCredentials(std::shared_ptr<Platform::Http::ICredentials> credentials);
    ClientCertificateOption ClientCertificateOptions() const { return clientCertificateOptions_; }
    void SetClientCertificateOptions(ClientCertificateOption option);
    const TrustCallback& TrustOverride() const { return trustOverride_; }
    void SetTrustOverride(TrustCallback callback);
    const ServerCertificateCallback& ServerCertificateCustomValidationCallback() const { return serverCertificateCallback_; }
    void SetServerCertificateCustomValidationCallback(ServerCertificateCallback callback);
    int64_t InMemoryBodyLimit() const { return inMemoryBodyLimit_; }
    void SetInMemoryBodyLimit(int64_t limit);
    // The separator that joins several values of a request header, by exact name; "," for
    // every header not listed.
    const std::map<std::string, std::string>& HeaderSeparators() const { return headerSeparators_; }

    // The collection client-certificate challenges are answered from, made empty on the first
    // call and the same on every later one. InvalidOperationException "Enable manual options
    // first on ClientCertificateOptions" unless the option is Manual.
    std::shared_ptr<Platform::Security::X509CertificateCollection> ClientCertificates();

    // Asks ServerCertificateCustomValidationCallback: false (trusted false) when there is none;
    // otherwise true, with trusted holding its answer.
    bool TryInvokeServerCertificateCustomValidationCallback(
        const std::shared_ptr<Platform::Http::HttpRequestMessage>& request,
        const std::shared_ptr<Platform::Security::SecTrust>& serverTrust, bool& trusted) const;

    // Whether a Content-Encoding value names a coding the URL session decodes (any of its
    // comma-separated parts, trimmed, is one IsCompressedEncoding accepts).
    static bool HasCompressedEncoding(const std::string& contentEncoding);
    // gzip, deflate, br, compress and zstd, ignoring case.
    static bool IsCompressedEncoding(const std::optional<std::string>& encoding);
    // The error a data task ended with, as the sender sees it: an operation-cancelled error
    // for the platform's cancellation codes, an HTTP request error otherwise; either carries
    // the NSError (NSErrorException) as its inner error.
    static std::exception_ptr ErrorFromNSError(const std::shared_ptr<Platform::Foundation::NSError>& error);

    // The URL session requests go through now.
    std::shared_ptr<Platform::Foundation::NSURLSession> Session() const;
    // The data tasks of the requests in flight.
    std::vector<std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>> InflightTasks() const;

protected:
    // The flag is not looked at.
    virtual void Dispose(bool disposing);

private:
    struct InflightEntry {
        std::shared_ptr<Platform::Foundation::NSURLSessionDataTask> Task;
        std::shared_ptr<InflightRecord> Record;
    };
    using InflightMap = std::unordered_map<const Platform::Foundation::NSURLSessionTask*, InflightEntry>;

    // Sending a request.
    ResponseTask Send(const std::shared_ptr<Platform::Http::HttpRequestMessage>& request,
                      const std::shared_ptr<Platform::Foundation::NSMutableURLRequest>& nativeRequest,
                      const Platform::Runtime::CancellationToken& token);
    Platform::Runtime::Task<std::shared_ptr<Platform::Foundation::NSMutableURLRequest>> CreateRequest(
        const std::shared_ptr<Platform::Http::HttpRequestMessage>& request);
    std::shared_ptr<Platform::Foundation::NSMutableURLRequest> BuildNativeRequest(
        const std::shared_ptr<Platform::Http::HttpRequestMessage>& request,
        const std::shared_ptr<Platform::Foundation::NSMutableDictionary>& headers,
        const std::shared_ptr<Platform::Runtime::Stream>& bodyStream);
    void AddManagedHeaders(Platform::Foundation::NSMutableDictionary& headers,
                           const Platform::Http::HttpHeaders& collection) const;
    void ConfigureSessionProxy(const std::shared_ptr<Platform::Http::HttpRequestMessage>& request);
    bool TryGetProxyDictionary(const std::optional<Platform::Runtime::Uri>& target,
                               std::shared_ptr<Platform::Foundation::NSDictionary>& dictionary) const;
    void RemoveInflightRecord(const std::shared_ptr<Platform::Foundation::NSURLSessionTask>& task, bool cancel,
                              bool releaseRegistration);
    // The record of a task still in the table; none otherwise.
    std::shared_ptr<InflightRecord> FindInflightRecord(const Platform::Foundation::NSURLSessionTask& task) const;
    // Whether the table maps the task to this very record.
    bool IsInflight(const Platform::Foundation::NSURLSessionTask& task, const InflightRecord& record) const;
    std::shared_ptr<Platform::Foundation::NSURLSessionConfiguration> SessionConfiguration() const;

    std::shared_ptr<Platform::Foundation::NSURLSession> session_;  // replaced and invalidated under SessionLock
    // The constructor's session delegate, bound to this handler by the first SendAsync.
    std::shared_ptr<UrlSessionHandlerDelegate> delegate_;
    std::once_flag delegateBound_;
    InflightMap inflightTable_;                                    // guarded by InflightLock
    mutable std::recursive_mutex InflightLock;
    mutable std::mutex SessionLock;
    // Written under InflightLock (and read so by senders); atomic for SessionLock's readers.
    std::atomic<bool> disposed_{false};
    std::atomic<bool> requestsStarted_{false};
    bool proxyApplied_ = false;  // guarded by SessionLock

    // Options: written before the first request, read without a lock afterwards.
    std::map<std::string, std::string> headerSeparators_{{"User-Agent", " "}, {"Server", " "}};
    int64_t inMemoryBodyLimit_ = INT64_MAX;
    bool allowsCellularAccess_ = true;
    bool followRedirects_ = true;
    bool cachingDisabled_ = false;
    bool proxyEnabled_ = true;
    std::shared_ptr<Platform::Http::IWebProxy> proxy_;
    std::shared_ptr<Platform::Http::ICookieContainer> cookies_;  // used under InflightLock
    std::shared_ptr<Platform::Http::ICredentials> serverCredentials_;
    std::shared_ptr<Platform::Http::ICredentials> proxyCredentials_;
    ClientCertificateOption clientCertificateOptions_ = ClientCertificateOption::Manual;
    TrustCallback trustOverride_;
    ServerCertificateCallback serverCertificateCallback_;
    std::once_flag clientCertificatesMade_;
    std::shared_ptr<Platform::Security::X509CertificateCollection> clientCertificates_;  // made once
};

// The delegate of a handler's URL session (registered as
// Quillnote_Html_Mac_UrlSessionHandler_UrlSessionHandlerDelegate). The platform calls it on
// the session's serial delegate queue, one call at a time. It finds a request's record by its
// task, builds the response message, feeds the body into the record's stream, hands the
// response to the sender at the first body bytes or at the end of a response without a body,
// ends the request when its task completes, and answers the platform's questions about
// caching, redirects and authentication challenges. Every completion handler it gets is
// answered exactly once.
//
// It holds its handler weakly: once the handler is gone every callback finds no record. The
// handler binds itself when it sends its first request (before that no task exists).
class UrlSessionHandler::UrlSessionHandlerDelegate : public Platform::Foundation::NSURLSessionDataDelegate {
public:
    UrlSessionHandlerDelegate();

    void Bind(const std::weak_ptr<UrlSessionHandler>& handler);
    std::shared_ptr<UrlSessionHandler> Handler() const;

    // Entry points: the platform's selectors.
    void didCompleteWithError(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                              const std::shared_ptr<Platform::Foundation::NSURLSessionTask>& task,
                              const std::shared_ptr<Platform::Foundation::NSError>& error) override;
    void didReceiveChallenge(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                             const std::shared_ptr<Platform::Foundation::NSURLSessionTask>& task,
                             const std::shared_ptr<Platform::Foundation::NSURLAuthenticationChallenge>& challenge,
                             Platform::Foundation::NSURLSessionChallengeCompletion completionHandler) override;
    void willPerformHTTPRedirection(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                                    const std::shared_ptr<Platform::Foundation::NSURLSessionTask>& task,
                                    const std::shared_ptr<Platform::Foundation::NSHTTPURLResponse>& response,
                                    const std::shared_ptr<Platform::Foundation::NSURLRequest>& request,
                                    Platform::Foundation::NSURLSessionRedirectCompletion completionHandler) override;
    void didReceiveData(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                        const std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>& dataTask,
                        const std::shared_ptr<Platform::Foundation::NSData>& data) override;
    void didReceiveResponse(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                            const std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>& dataTask,
                            const std::shared_ptr<Platform::Foundation::NSURLResponse>& response,
                            Platform::Foundation::NSURLSessionResponseCompletion completionHandler) override;
    void willCacheResponse(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                           const std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>& dataTask,
                           const std::shared_ptr<Platform::Foundation::NSCachedURLResponse>& proposedResponse,
                           Platform::Foundation::NSURLSessionCacheCompletion completionHandler) override;

    // The operations behind them.
    void DidCompleteWithError(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                              const std::shared_ptr<Platform::Foundation::NSURLSessionTask>& task,
                              const std::shared_ptr<Platform::Foundation::NSError>& error);
    // Guards DidReceiveChallengeImpl: an escaping error cancels the challenge and goes on.
    void DidReceiveChallenge(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                             const std::shared_ptr<Platform::Foundation::NSURLSessionTask>& task,
                             const std::shared_ptr<Platform::Foundation::NSURLAuthenticationChallenge>& challenge,
                             const Platform::Foundation::NSURLSessionChallengeCompletion& completion);
    void DidReceiveChallengeImpl(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                                 const std::shared_ptr<Platform::Foundation::NSURLSessionTask>& task,
                                 const std::shared_ptr<Platform::Foundation::NSURLAuthenticationChallenge>& challenge,
                                 const Platform::Foundation::NSURLSessionChallengeCompletion& completion);
    void WillPerformHttpRedirection(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                                    const std::shared_ptr<Platform::Foundation::NSURLSessionTask>& task,
                                    const std::shared_ptr<Platform::Foundation::NSHTTPURLResponse>& response,
                                    const std::shared_ptr<Platform::Foundation::NSURLRequest>& newRequest,
                                    const Platform::Foundation::NSURLSessionRedirectCompletion& completion);
    void DidReceiveData(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                        const std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>& dataTask,
                        const std::shared_ptr<Platform::Foundation::NSData>& data);
    // Guards DidReceiveResponseImpl: an escaping error answers NSURLSessionResponseCancel and
    // goes on.
    void DidReceiveResponse(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                            const std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>& dataTask,
                            const std::shared_ptr<Platform::Foundation::NSURLResponse>& response,
                            const Platform::Foundation::NSURLSessionResponseCompletion& completion);
    void DidReceiveResponseImpl(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                                const std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>& dataTask,
                                const std::shared_ptr<Platform::Foundation::NSURLResponse>& response,
                                const Platform::Foundation::NSURLSessionResponseCompletion& completion);
    // Guards WillCacheResponseImpl: an escaping error answers no cached response and goes on.
    void WillCacheResponse(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                           const std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>& dataTask,
                           const std::shared_ptr<Platform::Foundation::NSCachedURLResponse>& proposedResponse,
                           const Platform::Foundation::NSURLSessionCacheCompletion& completion);
    void WillCacheResponseImpl(const std::shared_ptr<Platform::Foundation::NSURLSession>& session,
                               const std::shared_ptr<Platform::Foundation::NSURLSessionDataTask>& dataTask,
                               const std::shared_ptr<Platform::Foundation::NSCachedURLResponse>& proposedResponse,
                               const Platform::Foundation::NSURLSessionCacheCompletion& completion);

    // The task's record; none when it has left the table or its sender's token is cancelled.
    std::shared_ptr<InflightRecord> GetInflightRecord(const Platform::Foundation::NSURLSessionTask& task) const;
    // Hands the record's response to its sender, once, while the request is in flight.
    void SetResponse(const Platform::Foundation::NSURLSessionTask& task, InflightRecord& record) const;
    void UpdateManagedCookieContainer(
        const Platform::Runtime::Uri& uri,
        const std::vector<std::shared_ptr<Platform::Foundation::NSHTTPCookie>>& cookies) const;
    static bool IsCrossOriginRedirect(const std::optional<std::string>& requestUrl, const Platform::Runtime::Uri& target);

    // Authentication: the type text credentials are asked under ("basic", "digest", "NTLM",
    // "reject"); false for server-trust and client-certificate challenges.
    static bool TryGetAuthenticationType(const Platform::Foundation::NSURLProtectionSpace& space, std::string& type);
    static Platform::Runtime::Uri GetCredentialLookupUri(const Platform::Foundation::NSURLSessionTask& task,
                                                        const InflightRecord& record);
    static Platform::Runtime::Uri GetProxyLookupUri(const Platform::Foundation::NSURLProtectionSpace& space);
    static bool ShouldLookupCredentials(const std::shared_ptr<Platform::Http::ICredentials>& credentials,
                                        const InflightRecord& record);

private:
    // The record's redirect fields after a hop to target (none: no URL).
    static void NoteRedirect(InflightRecord& record, const std::optional<std::string>& target);

    mutable std::mutex handlerLock_;
    std::weak_ptr<UrlSessionHandler> handler_;  // guarded by handlerLock_
};

}  // namespace Quillnote::Html::Mac
