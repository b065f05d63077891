#pragma once

#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"
#include "platform/foundation/NSURLSessionDataDelegate.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform::Foundation {
class NSHTTPCookie;
class NSURLProtectionSpace;
}

namespace Quillnote::Html::Mac {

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
