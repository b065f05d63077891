/*
 * Connects a URL session's delegate callbacks to the in-flight records of a weakly held
 * UrlSessionHandler. Each callback looks up the record for its task; a record whose caller has
 * cancelled counts as absent. The response message is built when the response arrives and stored
 * on the record, then handed to the sender once, with the first body bytes or at task completion.
 * Failures at completion prefer an error stored during a trust or client-certificate challenge
 * when that error applies. Bind must run before callbacks can find any record; until then, and
 * after the handler is gone, they cancel or ignore.
 */
#include "Quillnote.Html.Mac.Installer/transport/UrlSessionHandler.h"

#include "Quillnote.Html.Mac.Installer/transport/CertificateHelper.h"
#include "Quillnote.Html.Mac.Installer/transport/CookieHeaderText.h"
#include "Quillnote.Html.Mac.Installer/transport/DataTaskStream.h"
#include "Quillnote.Html.Mac.Installer/transport/DataTaskStreamContent.h"
#include "Quillnote.Html.Mac.Installer/transport/InflightRecord.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLAuthenticationChallenge.h"
#include "platform/foundation/NSURLCredential.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLProtectionSpace.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/foundation/ObjCRuntime.h"
#include "platform/http/AuthenticationException.h"
#include "platform/http/HttpRequestException.h"
#include "platform/http/HttpResponseMessage.h"
#include "platform/http/ICookieContainer.h"
#include "platform/http/ICredentials.h"
#include "platform/http/IWebProxy.h"
#include "platform/http/WebRequestException.h"
#include "platform/runtime/AppContext.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Text.h"
#include "platform/runtime/Uri.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecIdentity.h"
#include "platform/security/SecPKCS12Import.h"
#include "platform/security/X509Certificate2.h"

#include <random>

namespace Quillnote::Html::Mac {

using namespace Platform::Foundation;
using namespace Platform::Runtime;
using Platform::Http::AuthenticationException;
using Platform::Http::HttpRequestException;
using Platform::Http::HttpResponseMessage;
using Platform::Http::ICredentials;
using Platform::Http::WebRequestException;
using Platform::Security::X509Certificate2;

namespace {

// Buffer size given to each response's DataTaskStreamContent.
constexpr int ResponseBufferSize = 16384;

// Absolute text of the request's URL, or nullopt when the request or its URL is null; used to
// compare original and current requests and to record redirect targets.
std::optional<std::string> UrlText(const std::shared_ptr<NSURLRequest>& request) {
    if (!request || !request->URL()) return std::nullopt;
    return request->URL()->absoluteString();
}

// Nullopt for missing text or when the Uri constructor throws FormatException; any other exception
// propagates to the caller.
std::optional<Uri> ParseAbsolute(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        return Uri(*text);
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

// The certificate's key as the platform holds identities: exported as PKCS#12 under a random
// passphrase and imported again.
std::shared_ptr<Platform::Security::SecIdentity> IdentityOf(const X509Certificate2& certificate) {
    // The passphrase is 32 picks from this 62-character alphabet; the bound is sizeof minus 2
    // because sizeof counts the terminating null, so index 61 is the last letter.
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Alphabet - 2);
    std::string passphrase;
    for (int i = 0; i < 32; ++i) passphrase += Alphabet[pick(random)];
    // Export and import use the same passphrase; only the first imported item is used, and its
    // missing identity throws, which Guarded turns into a cancelled challenge.
    auto exported = certificate.Export(Platform::Security::X509ContentType::Pkcs12, passphrase);
    auto items = Platform::Security::SecPKCS12Import(exported, passphrase);
    if (items.empty() || !items.front().Identity)
        throw InvalidOperationException("The client certificate's private key could not be imported.");
    return items.front().Identity;
}

// Stored on the record when server trust is refused, and reported as the task's error at
// completion.
std::exception_ptr TrustFailure() {
    auto inner = std::make_exception_ptr(WebRequestException("Error: TrustFailure", 0));
    return std::make_exception_ptr(HttpRequestException("An error occurred while sending the request.", inner));
}

// The status of a web-request error for a failed secure channel.
constexpr int SecureChannelFailure = 3;

// Three levels deep: HttpRequestException over a WebRequestException with the secure-channel
// status over an AuthenticationException.
std::exception_ptr CertificateRequired() {
    auto authentication = std::make_exception_ptr(AuthenticationException("Error: Certificate Required"));
    auto inner = std::make_exception_ptr(WebRequestException("Error: Certificate Required", SecureChannelFailure, authentication));
    return std::make_exception_ptr(HttpRequestException("An error occurred while sending the request.", inner));
}

// Whether a task's error is one that a missing client certificate causes on the server that
// asked for it: that server's handshake failed, or it refused for want of a certificate. Any
// other failure (a redirect loop, a time-out, a dropped connection...) is not.
bool CausedByMissingCertificate(const NSError& error, const std::pair<std::string, long>& server) {
    // Only these two NSURLErrorDomain codes can qualify.
    if (error.domain() != NSURLErrorDomain ||
        (error.code() != NSURLErrorSecureConnectionFailed && error.code() != NSURLErrorClientCertificateRequired))
        return false;
    // The failing URL comes from the error's user info; without a parsable one the error is not
    // attributed to the certificate.
    auto url = NSURL::URLWithString(error.stringForKey(NSURLErrorFailingURLStringErrorKey));
    if (!url) return false;
    long port = url->port() ? *url->port() : Text::EqualsIgnoringCase(url->scheme(), "https") ? 443 : 80;
    return Text::EqualsIgnoringCase(url->host(), server.first) && port == server.second;
}

// Runs an operation that answers the completion. When an error escapes it, the completion gets
// the refusing answer (unless it was answered already) and the error goes on to the platform.
template <typename Completion, typename Operation, typename... Refusal>
void Guarded(const Completion& completion, Operation&& operation, Refusal... refusal) {
    // The refusal arguments are forwarded unchanged to the completion; the rethrow leaves the
    // error to the caller, which the completion guard does not swallow.
    try {
        operation();
    } catch (...) {
        if (!completion.WasCalled()) completion(refusal...);
        throw;
    }
}

// The Objective-C class is registered once per process; the function-local static makes concurrent
// first calls wait for a single registration.
void RegisterClass() {
    static const bool registered = [] {
        ObjCRuntime::RegisterClass<UrlSessionHandler::UrlSessionHandlerDelegate>(
            "Quillnote_Html_Mac_UrlSessionHandler_UrlSessionHandlerDelegate", "NSObject");
        return true;
    }();
    (void)registered;
}

}  // namespace

// Each construction triggers registration, so the class exists before any instance is handed to a
// session.
UrlSessionHandler::UrlSessionHandlerDelegate::UrlSessionHandlerDelegate() { RegisterClass(); }

// Only a weak reference is kept, so the delegate never keeps the handler alive.
void UrlSessionHandler::UrlSessionHandlerDelegate::Bind(const std::weak_ptr<UrlSessionHandler>& handler) {
    std::lock_guard lock(handlerLock_);
    handler_ = handler;
}

// Null before Bind and once the handler is destroyed; every callback checks for that.
std::shared_ptr<UrlSessionHandler> UrlSessionHandler::UrlSessionHandlerDelegate::Handler() const {
    std::lock_guard lock(handlerLock_);
    return handler_.lock();
}

// Entry points.

void UrlSessionHandler::UrlSessionHandlerDelegate::didCompleteWithError(const std::shared_ptr<NSURLSession>& session,
                                                                        const std::shared_ptr<NSURLSessionTask>& task,
                                                                        const std::shared_ptr<NSError>& error) {
    // The lowercase platform-facing callbacks only forward to the capitalized methods that do the
    // work.
    DidCompleteWithError(session, task, error);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::didReceiveChallenge(
    const std::shared_ptr<NSURLSession>& session, const std::shared_ptr<NSURLSessionTask>& task,
    const std::shared_ptr<NSURLAuthenticationChallenge>& challenge, NSURLSessionChallengeCompletion completionHandler) {
    DidReceiveChallenge(session, task, challenge, completionHandler);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::willPerformHTTPRedirection(
    const std::shared_ptr<NSURLSession>& session, const std::shared_ptr<NSURLSessionTask>& task,
    const std::shared_ptr<NSHTTPURLResponse>& response, const std::shared_ptr<NSURLRequest>& request,
    NSURLSessionRedirectCompletion completionHandler) {
    WillPerformHttpRedirection(session, task, response, request, completionHandler);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::didReceiveData(const std::shared_ptr<NSURLSession>& session,
                                                                  const std::shared_ptr<NSURLSessionDataTask>& dataTask,
                                                                  const std::shared_ptr<NSData>& data) {
    DidReceiveData(session, dataTask, data);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::didReceiveResponse(const std::shared_ptr<NSURLSession>& session,
                                                                      const std::shared_ptr<NSURLSessionDataTask>& dataTask,
                                                                      const std::shared_ptr<NSURLResponse>& response,
                                                                      NSURLSessionResponseCompletion completionHandler) {
    DidReceiveResponse(session, dataTask, response, completionHandler);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::willCacheResponse(
    const std::shared_ptr<NSURLSession>& session, const std::shared_ptr<NSURLSessionDataTask>& dataTask,
    const std::shared_ptr<NSCachedURLResponse>& proposedResponse, NSURLSessionCacheCompletion completionHandler) {
    WillCacheResponse(session, dataTask, proposedResponse, completionHandler);
}

// Records and the hand-over.

std::shared_ptr<UrlSessionHandler::InflightRecord> UrlSessionHandler::UrlSessionHandlerDelegate::GetInflightRecord(
    const NSURLSessionTask& task) const {
    // Null when the handler is gone, no record matches the task, or the caller's token is
    // cancelled.
    auto handler = Handler();
    if (!handler) return nullptr;
    auto record = handler->FindInflightRecord(task);
    // Its sender no longer waits, whether or not the cancellation callback has removed it yet.
    if (record && record->CallerToken.IsCancellationRequested()) return nullptr;
    return record;
}

// Locks InflightLock before RecordLock, the same order DidReceiveResponseImpl and
// UpdateManagedCookieContainer use for InflightLock. Called from each data chunk and from
// successful completion; ResponseSent makes the first call that passes the checks the only one
// that hands the response over.
void UrlSessionHandler::UrlSessionHandlerDelegate::SetResponse(const NSURLSessionTask& task, InflightRecord& record) const {
    auto handler = Handler();
    if (!handler) return;
    std::lock_guard inflight(handler->InflightLock);
    // The record may have been removed between lookup and here; a removed record gets no
    // hand-over.
    if (!handler->IsInflight(task, record)) return;
    std::lock_guard recordLock(record.RecordLock);
    // Skipped when already sent, when the record's own source was cancelled (a failed completion
    // cancels it first), or when the completion source already holds a result or error.
    if (record.ResponseSent || record.CancellationSource.IsCancellationRequested() ||
        record.CompletionSource().GetTask().IsCompleted())
        return;
    record.ResponseSent = true;
    // The sender continues on the pool, never under these locks.
    record.CompletionSource().TrySetResult(record.Response);
}

// Returns early without a handler, without a cookie container or with no cookies.
void UrlSessionHandler::UrlSessionHandlerDelegate::UpdateManagedCookieContainer(
    const Uri& uri, const std::vector<std::shared_ptr<NSHTTPCookie>>& cookies) const {
    auto handler = Handler();
    if (!handler || !handler->Cookies() || cookies.empty()) return;
    std::string header;
    // Cookies are joined by commas into one header text; two cookies give "x,y" where x and y are
    // each cookie's header value.
    for (const auto& cookie : cookies) {
        if (!header.empty()) header += ',';
        header += CookieHeaderText::GetHeaderValue(*cookie);
    }
    // The container is written under InflightLock, shared with the record hand-over.
    std::lock_guard lock(handler->InflightLock);
    handler->Cookies()->SetCookies(uri, header);
}

bool UrlSessionHandler::UrlSessionHandlerDelegate::IsCrossOriginRedirect(const std::optional<std::string>& requestUrl,
                                                                         const Uri& target) {
    auto origin = ParseAbsolute(requestUrl);
    if (!origin) return true;
    if (!Text::EqualsIgnoringCase(origin->Scheme(), target.Scheme())) return true;
    if (!Text::EqualsIgnoringCase(origin->IdnHost(), target.IdnHost())) return true;
    return origin->Port() != target.Port();
}

// Redirected is set even when the target URL is missing.
void UrlSessionHandler::UrlSessionHandlerDelegate::NoteRedirect(InflightRecord& record,
                                                                const std::optional<std::string>& target) {
    record.Redirected = true;
    if (!target) return;
    record.CurrentUrl = target;
    // Compared with the original RequestUrl, not the previous hop, and the flag only turns on: A
    // to C on another host then back to A stays cross-origin. An unparsable target counts as
    // cross-origin.
    if (auto uri = ParseAbsolute(target)) {
        record.CrossOriginRedirect = record.CrossOriginRedirect || IsCrossOriginRedirect(record.RequestUrl, *uri);
    } else {
        record.CrossOriginRedirect = true;
    }
}

// The response.

void UrlSessionHandler::UrlSessionHandlerDelegate::DidReceiveResponse(const std::shared_ptr<NSURLSession>& session,
                                                                      const std::shared_ptr<NSURLSessionDataTask>& dataTask,
                                                                      const std::shared_ptr<NSURLResponse>& response,
                                                                      const NSURLSessionResponseCompletion& completion) {
    // An escaping error cancels the response unless the completion already ran.
    Guarded(completion, [&] { DidReceiveResponseImpl(session, dataTask, response, completion); }, NSURLSessionResponseCancel);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::DidReceiveResponseImpl(
    const std::shared_ptr<NSURLSession>& session, const std::shared_ptr<NSURLSessionDataTask>& dataTask,
    const std::shared_ptr<NSURLResponse>& response, const NSURLSessionResponseCompletion& completion) {
    // A missing record or handler cancels the task's response.
    auto record = GetInflightRecord(*dataTask);
    auto handler = Handler();
    if (!record || !handler) {
        completion(NSURLSessionResponseCancel);
        return;
    }
    try {
        // A non-HTTP response throws and takes the failure path below.
        auto httpResponse = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        if (!httpResponse) throw InvalidCastException("The response is not an HTTP response.");
        int status = static_cast<int>(httpResponse->statusCode());
        // A null response URL gives an empty string; if Uri rejects it, the failure path below
        // handles that as well.
        Uri responseUri(httpResponse->URL() ? httpResponse->URL()->absoluteString() : std::string());

        // Disposing the content ends the request.
        std::weak_ptr<UrlSessionHandler> weakHandler = handler;
        std::weak_ptr<NSURLSessionTask> weakTask = dataTask;
        // The disposal callback holds only weak references to handler and task, so content that
        // outlives them does nothing beyond failing its stream.
        auto stream = record->Stream();
        auto content = std::make_shared<DataTaskStreamContent>(
            stream, ResponseBufferSize, record->CancellationSource.Token(), [weakHandler, weakTask, stream] {
                stream->TrySetException(std::make_exception_ptr(
                    ObjectDisposedException("The content stream was disposed.", "Cannot access a disposed object.")));
                auto handler = weakHandler.lock();
                auto task = weakTask.lock();
                if (handler && task) handler->RemoveInflightRecord(task, true, true);
            });

        // Version 1.1 and the code's own reason phrase, whatever the wire said.
        auto message = std::make_shared<HttpResponseMessage>(status);
        message->SetContent(content);
        message->SetRequestMessage(record->Request);

        // After a redirect the current request's URL differs from the original's, and the request
        // message then reports the response URL.
        if (UrlText(dataTask->currentRequest()) != UrlText(dataTask->originalRequest()))
            record->Request->SetRequestUri(responseUri);

        // With this switch on, Content-Encoding and Content-Length are copied like any other
        // header.
        bool keep = AppContext::IsSwitchEnabled(KeepHeadersAfterDecompressionSwitch);
        std::optional<std::string> encoding;
        std::optional<std::string> length;
        // Each header goes to both collections; which one accepts a given name is up to
        // TryAddWithoutValidation.
        auto add = [&](const std::string& name, const std::string& value) {
            message->Headers().TryAddWithoutValidation(name, value);
            content->Headers().TryAddWithoutValidation(name, value);
        };
        if (const auto& fields = httpResponse->allHeaderFields()) {
            for (const auto& [name, object] : *fields) {
                auto value = std::dynamic_pointer_cast<NSString>(object);
                // Non-string values are skipped, and Set-Cookie (exact case) is rebuilt below from
                // the cookie store.
                if (!value || name == "Set-Cookie") continue;
                if (!keep && Text::EqualsIgnoringCase(name, "Content-Encoding")) {
                    encoding = value->string();
                } else if (!keep && Text::EqualsIgnoringCase(name, "Content-Length")) {
                    length = value->string();
                } else {
                    add(name, value->string());
                }
            }
        }
        // The session decoded such a body: neither header describes the bytes the reader gets.
        if (!(encoding && HasCompressedEncoding(*encoding))) {
            // E.g. no Content-Encoding and Content-Length "42": the length is restored unchanged.
            if (encoding) add("Content-Encoding", *encoding);
            if (length) add("Content-Length", *length);
        }

        // The cookies the session's store holds for the URL now, not the lines the server sent.
        auto configuration = session->configuration();
        // Only sessions configured with a cookie storage contribute cookies to the container or
        // Set-Cookie headers.
        if (const auto& storage = configuration->HTTPCookieStorage()) {
            auto cookies = storage->cookiesForURL(httpResponse->URL());
            UpdateManagedCookieContainer(responseUri, cookies);
            for (const auto& cookie : cookies)
                message->Headers().TryAddWithoutValidation("Set-Cookie", CookieHeaderText::GetHeaderValue(*cookie));
        }

        // Handed over with the first body bytes or at the end of the task, not here.
        record->Response = message;

        // The task is resumed only while still in flight and suspended.
        std::lock_guard lock(handler->InflightLock);
        if (handler->IsInflight(*dataTask, *record) && dataTask->state() == NSURLSessionTaskStateSuspended) dataTask->resume();
    } catch (...) {
        auto error = std::current_exception();
        record->CompletionSource().TrySetException(error);
        record->Stream()->TrySetException(error);
        handler->RemoveInflightRecord(dataTask, true, true);
    }
    completion(NSURLSessionResponseAllow);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::DidReceiveData(const std::shared_ptr<NSURLSession>&,
                                                                  const std::shared_ptr<NSURLSessionDataTask>& dataTask,
                                                                  const std::shared_ptr<NSData>& data) {
    // The chunk is appended before SetResponse, so a reader handed the response already finds
    // these bytes.
    auto record = GetInflightRecord(*dataTask);
    if (!record) return;
    record->Stream()->Add(data);
    SetResponse(*dataTask, *record);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::DidCompleteWithError(const std::shared_ptr<NSURLSession>&,
                                                                        const std::shared_ptr<NSURLSessionTask>& task,
                                                                        const std::shared_ptr<NSError>& error) {
    // Success needs both the callback's error and the task's error to be null; an empty body still
    // gets its response here.
    auto record = GetInflightRecord(*task);
    auto handler = Handler();
    if (!record || !handler) return;
    auto taskError = task->error();
    if (!error && !taskError) {
        record->Stream()->TrySetReceivedAllData();
        SetResponse(*task, *record);
    } else {
        // Cancelling first makes a later SetResponse refuse to hand over.
        record->CancellationSource.Cancel();
        const auto& platformError = error ? error : taskError;
        std::exception_ptr failure;
        {
            std::lock_guard lock(record->RecordLock);
            // With no certificate request on record, any stored error (such as TrustFailure) is
            // used; otherwise only when this failure is attributed to the asking server. E.g.
            // certificate asked by ("h", 443) but the task times out: the converted platform error
            // is reported instead.
            if (!record->CertificateAskedBy || CausedByMissingCertificate(*platformError, *record->CertificateAskedBy))
                failure = record->StoredError;
        }
        // Also taken when nothing was stored.
        if (!failure) failure = ErrorFromNSError(platformError);
        // No effect once the response was handed over: its reader gets the error instead.
        record->CompletionSource().TrySetException(failure);
        record->Stream()->TrySetException(failure);
    }
    // Both outcomes remove the record, with different flags from the disposal path.
    handler->RemoveInflightRecord(task, false, true);
}

// Caching and redirects.

void UrlSessionHandler::UrlSessionHandlerDelegate::WillCacheResponse(
    const std::shared_ptr<NSURLSession>& session, const std::shared_ptr<NSURLSessionDataTask>& dataTask,
    const std::shared_ptr<NSCachedURLResponse>& proposedResponse, const NSURLSessionCacheCompletion& completion) {
    // An escaping error answers nullptr, so nothing is cached.
    Guarded(completion, [&] { WillCacheResponseImpl(session, dataTask, proposedResponse, completion); }, nullptr);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::WillCacheResponseImpl(
    const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionDataTask>& dataTask,
    const std::shared_ptr<NSCachedURLResponse>& proposedResponse, const NSURLSessionCacheCompletion& completion) {
    auto record = GetInflightRecord(*dataTask);
    auto handler = Handler();
    // No caching without a record or handler or when the handler disables it; a POST that carries
    // content is never cached.
    if (!record || !handler || handler->CachingDisabled()) return completion(nullptr);
    if (record->Request->Method() == Platform::Http::HttpMethod::Post() && record->Request->Content())
        return completion(nullptr);
    completion(proposedResponse);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::WillPerformHttpRedirection(
    const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionTask>& task,
    const std::shared_ptr<NSHTTPURLResponse>&, const std::shared_ptr<NSURLRequest>& newRequest,
    const NSURLSessionRedirectCompletion& completion) {
    auto handler = Handler();
    // Answering nullptr declines the redirect and leaves the record unmarked; the platform then
    // delivers the redirect response itself.
    if (!handler || !handler->FollowRedirects()) return completion(nullptr);
    auto record = GetInflightRecord(*task);
    if (!record) return completion(nullptr);
    // Recorded before answering, so later challenges see the redirect state.
    NoteRedirect(*record, UrlText(newRequest));
    // Followed as the platform proposed it.
    completion(newRequest);
}

// Authentication challenges.

void UrlSessionHandler::UrlSessionHandlerDelegate::DidReceiveChallenge(
    const std::shared_ptr<NSURLSession>& session, const std::shared_ptr<NSURLSessionTask>& task,
    const std::shared_ptr<NSURLAuthenticationChallenge>& challenge, const NSURLSessionChallengeCompletion& completion) {
    // An escaping error cancels the challenge with no credential.
    Guarded(completion, [&] { DidReceiveChallengeImpl(session, task, challenge, completion); },
            NSURLSessionAuthChallengeCancelAuthenticationChallenge, nullptr);
}

void UrlSessionHandler::UrlSessionHandlerDelegate::DidReceiveChallengeImpl(
    const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionTask>& task,
    const std::shared_ptr<NSURLAuthenticationChallenge>& challenge, const NSURLSessionChallengeCompletion& completion) {
    // The three non-credential answers used below; default handling passes the challenge's
    // proposed credential.
    auto defaultHandling = [&] {
        completion(NSURLSessionAuthChallengePerformDefaultHandling, challenge->proposedCredential());
    };
    auto reject = [&] { completion(NSURLSessionAuthChallengeRejectProtectionSpace, nullptr); };
    auto cancel = [&] { completion(NSURLSessionAuthChallengeCancelAuthenticationChallenge, nullptr); };

    auto record = GetInflightRecord(*task);
    auto handler = Handler();
    // A missing record or handler cancels the challenge.
    if (!record || !handler) return cancel();
    const auto& space = *challenge->protectionSpace();
    const std::string& method = space.authenticationMethod();

    // Server trust.
    if (method == NSURLAuthenticationMethodServerTrust) {
        bool trusted = false;
        bool decided = true;
        // A trust override takes precedence; otherwise the validation callback may decline to
        // decide, and an undecided trust challenge falls through to the steps below.
        if (handler->TrustOverride()) {
            trusted = handler->TrustOverride()(*handler, record->RequestUrl, space.serverTrust());
        } else {
            decided = handler->TryInvokeServerCertificateCustomValidationCallback(record->Request, space.serverTrust(), trusted);
        }
        if (decided) {
            if (trusted) return completion(NSURLSessionAuthChallengeUseCredential, NSURLCredential::credentialForTrust(space.serverTrust()));
            {
                std::lock_guard lock(record->RecordLock);
                // The cleared CertificateAskedBy makes completion report TrustFailure whatever the
                // platform's error.
                record->StoredError = TrustFailure();
                record->CertificateAskedBy.reset();
            }
            return cancel();
        }
    }

    // Client certificate.
    if (handler->ClientCertificateOptions() == ClientCertificateOption::Manual &&
        method == NSURLAuthenticationMethodClientCertificate) {
        if (auto certificate = CertificateHelper::GetEligibleClientCertificate(handler->ClientCertificates())) {
            auto identity = IdentityOf(*certificate);
            auto platformCertificate = Platform::Security::SecCertificate::CreateWithData(certificate->GetRawCertData());
            return completion(NSURLSessionAuthChallengeUseCredential,
                              NSURLCredential::credentialWithIdentity(identity, {platformCertificate},
                                                                      NSURLCredentialPersistenceForSession));
        }
        // With no eligible certificate and the switch off, the platform proceeds without one, and
        // completion reports CertificateRequired if the failure traces to this host and port; with
        // the switch on, this step falls through.
        if (!AppContext::IsSwitchEnabled(NoMissingCertificateHandlingSwitch)) {
            {
                std::lock_guard lock(record->RecordLock);
                record->StoredError = CertificateRequired();
                record->CertificateAskedBy.emplace(space.host(), space.port());
            }
            return defaultHandling();
        }
    }

    // A request that carries its own authorization keeps it.
    if (challenge->previousFailureCount() == 0 && !space.isProxy()) {
        std::vector<std::string> authorization;
        if (record->Request->Headers().TryGetValues("Authorization", authorization)) {
            for (const auto& value : authorization)
                if (!Text::Trim(value).empty()) return reject();
        }
    }

    // A redirect this delegate did not see.
    if (!record->Redirected) {
        // Original and current URLs that differ show a redirect, which then limits credential
        // lookup like one this delegate followed.
        auto original = UrlText(task->originalRequest());
        auto current = UrlText(task->currentRequest());
        if (original && current && *original != *current) NoteRedirect(*record, current);
    }

    if (!space.isProxy()) {
        std::string type;
        // Without server credentials, or for a trust or client-certificate method, the platform
        // handles the challenge.
        if (!handler->ServerCredentials() || !TryGetAuthenticationType(space, type)) return defaultHandling();
        std::optional<Platform::Http::NetworkCredential> credential;
        if (type != "reject") {
            auto failure = std::dynamic_pointer_cast<NSHTTPURLResponse>(challenge->failureResponse());
            // A 401 after at least one failed attempt stops further offers, as does the "reject"
            // type; both end in rejecting the protection space.
            bool refusedBefore = failure && failure->statusCode() == 401 && challenge->previousFailureCount() > 0;
            if (!refusedBefore && ShouldLookupCredentials(handler->ServerCredentials(), *record))
                credential = handler->ServerCredentials()->GetCredential(GetCredentialLookupUri(*task, *record), type);
        }
        if (!credential) return reject();
        return completion(NSURLSessionAuthChallengeUseCredential,
                          NSURLCredential::credentialWithUser(credential->UserName, credential->Password,
                                                              NSURLCredentialPersistenceForSession));
    }

    // A proxy's challenge: offered at most once per series, never rejected or cancelled here.
    std::shared_ptr<ICredentials> proxyCredentials;
    if (handler->Proxy()) proxyCredentials = handler->Proxy()->Credentials();
    if (!proxyCredentials) proxyCredentials = handler->ProxyCredentials();
    if (proxyCredentials && challenge->previousFailureCount() == 0) {
        std::string type;
        // An unknown method or one mapped to "reject" is asked for as basic.
        if (!TryGetAuthenticationType(space, type) || type == "reject") type = "basic";
        if (auto credential = proxyCredentials->GetCredential(GetProxyLookupUri(space), type))
            return completion(NSURLSessionAuthChallengeUseCredential,
                              NSURLCredential::credentialWithUser(credential->UserName, credential->Password,
                                                                  NSURLCredentialPersistenceForSession));
    }
    defaultHandling();
}

// Type is cleared first; false only for trust and client-certificate methods, while any other
// unknown method yields "reject" with true.
bool UrlSessionHandler::UrlSessionHandlerDelegate::TryGetAuthenticationType(const NSURLProtectionSpace& space,
                                                                            std::string& type) {
    const std::string& method = space.authenticationMethod();
    type.clear();
    if (method == NSURLAuthenticationMethodNTLM) {
        type = "NTLM";
    } else if (method == NSURLAuthenticationMethodHTTPBasic) {
        type = "basic";
    } else if (method == NSURLAuthenticationMethodHTTPDigest) {
        type = "digest";
    } else if (method == NSURLAuthenticationMethodServerTrust || method == NSURLAuthenticationMethodClientCertificate) {
        return false;
    } else {
        type = "reject";
    }
    return true;
}

// Tried in order: the task's current request URL, the record's CurrentUrl, then the request
// message's RequestUri.
Uri UrlSessionHandler::UrlSessionHandlerDelegate::GetCredentialLookupUri(const NSURLSessionTask& task,
                                                                         const InflightRecord& record) {
    if (auto current = ParseAbsolute(UrlText(task.currentRequest()))) return *current;
    if (auto current = ParseAbsolute(record.CurrentUrl)) return *current;
    return *record.Request->RequestUri();
}

Uri UrlSessionHandler::UrlSessionHandlerDelegate::GetProxyLookupUri(const NSURLProtectionSpace& space) {
    std::string scheme = space.proxyType() == NSURLProtectionSpaceHTTPSProxy ? "https" : "http";
    std::string host = space.host();
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return Uri(scheme + "://" + host + ":" + std::to_string(space.port()));
}

// The credentials argument is unused; after any redirect, lookup needs the switch and no
// cross-origin hop.
bool UrlSessionHandler::UrlSessionHandlerDelegate::ShouldLookupCredentials(const std::shared_ptr<ICredentials>&,
                                                                          const InflightRecord& record) {
    if (!record.Redirected) return true;
    return AppContext::IsSwitchEnabled(AllowSameOriginRedirectCredentialsSwitch) && !record.CrossOriginRedirect;
}

}  // namespace Quillnote::Html::Mac
