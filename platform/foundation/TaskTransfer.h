#pragma once

#include "platform/foundation/AuthenticateChallenge.h"
#include "platform/foundation/ChallengeWait.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Foundation {

class BodyStreamPump;
class NSData;
class NSDictionary;
class NSError;
class NSHTTPURLResponse;
class NSURLAuthenticationChallenge;
class NSURLCredential;
class NSURLRequest;
class NSURLSessionDelegate;
class NSURLSessionTask;
class SessionTaskHost;

// The network-thread side of one task: one libcurl easy handle per hop, the response's
// headers, the delegate's questions (response, redirect, challenges, caching) and the answers,
// the body in both directions, time limits, and the task's one completion. Every member runs
// on the session's network thread, except the TLS callbacks' waits for answers, which also
// run there but block it (see VerifyServer).
class TaskTransfer {
public:
    using Clock = std::chrono::steady_clock;

    TaskTransfer(SessionTaskHost& session, std::shared_ptr<NSURLSessionTask> task);
    ~TaskTransfer();
    TaskTransfer(const TaskTransfer&) = delete;
    TaskTransfer& operator=(const TaskTransfer&) = delete;

    void Start();
    // Ends the task with the error, once; later calls and events change nothing.
    void Fail(std::shared_ptr<NSError> error);
    void Cancel();
    void OnDone(int result);
    // The body stream has bytes, its end or a failure ready.
    void OnBodyReady();
    // Hands the bytes received so far to the delegate as one chunk (end of a network turn).
    void FlushData();
    // Ends the task when a limit has passed; answers the next moment a limit may pass.
    Clock::time_point CheckTimeouts(Clock::time_point now);
    bool IsFinished() const { return phase_ == Phase::Finished; }
    unsigned long Identifier() const { return identifier_; }

    // libcurl and OpenSSL callbacks (network thread).
    std::size_t OnHeader(const char* data, std::size_t size);
    std::size_t OnWrite(const char* data, std::size_t size);
    std::size_t OnRead(char* buffer, std::size_t size);
    void OnSslContext(void* sslContext);
    void OnConnection();
    bool VerifyServer(void* storeContext);
    int ChooseClientCertificate(void* ssl, void** certificate, void** key);

    // A TLS connection as its callbacks see it. libcurl keeps a connection for later transfers
    // after the one that opened it has ended and gone: its SSL_CTX and every transfer that used
    // it share this, so that either may go first.
    struct TlsConnection {
        // The transfer using it now, or none. Network thread only (or once it has stopped).
        TaskTransfer* owner = nullptr;
    };

private:
    enum class Phase { Loading, AwaitingAnswer, Delivering, Draining, Finished };
    // One kind of HTTP authentication (server or proxy) across the hops of the task.
    struct Authentication {
        std::vector<AuthenticateChallenge> offered;  // still to offer, best first
        std::string scheme;                          // of the credential in use
        std::string realm;
        std::shared_ptr<NSURLCredential> credential;
        long failures = 0;
        bool settled = false;  // the delegate declined: the 401/407 is the response
    };

    void StartHop(std::shared_ptr<NSURLRequest> request);
    void ReleaseEasy();
    void SetPaused(bool receive, bool send);
    bool OnResponseReady();
    bool MayAnswerItself() const;
    std::shared_ptr<NSHTTPURLResponse> BuildResponse() const;
    bool AskRedirect();
    bool AskAuthentication(bool proxy, bool tunnel);
    // What the delegate answered, run on the network thread while the transfer still waits for it.
    using Answer = std::function<void(TaskTransfer&)>;
    // Sends the delegate's answer back to the transfer; callable from any thread, at any time.
    using Reply = std::function<void(Answer)>;
    // Puts a question to the delegate on its queue; the transfer awaits the answer from then
    // on. `ask` calls the delegate and hands its answer to the reply.
    void AskDelegate(std::function<void(const std::shared_ptr<NSURLSessionDelegate>&, const Reply&)> ask);
    void AskResponse();
    void AskChallenge(bool proxy);
    void OnResponseAnswer(long disposition);
    void OnRedirectAnswer(std::shared_ptr<NSURLRequest> request);
    void OnAuthenticationAnswer(long disposition, std::shared_ptr<NSURLCredential> credential);
    void FinishBody();
    void Complete(std::shared_ptr<NSError> error);
    void Follow(std::shared_ptr<NSURLRequest> next);
    std::shared_ptr<NSError> ErrorFor(int result);
    std::shared_ptr<NSError> UrlError(int64_t code) const;
    std::string HopUrl() const;
    std::string HopHost() const;
    long HopPort() const;
    bool Cacheable() const;
    Clock::time_point WaitDeadline() const;
    // Asks the delegate a TLS challenge and waits for the answer on the network thread (the
    // handshake cannot go on without it), until the answer, the task's cancellation or its
    // time limits: a ChallengeWait::Outcome.
    int AskAndWait(std::shared_ptr<NSURLAuthenticationChallenge> challenge, ChallengeWait::Reply& answer);
    void Touch() { lastActivity_ = Clock::now(); }
    // This transfer answers the connection's TLS callbacks from now on, until it lets go.
    void Use(const std::shared_ptr<TlsConnection>& connection);
    void LetGoOfConnections();

    SessionTaskHost& session_;
    const unsigned long identifier_;
    // Moved to the completion call at the end: the network thread never lets go of the last
    // reference of a task (and so of its session) itself.
    std::shared_ptr<NSURLSessionTask> task_;
    Phase phase_ = Phase::Loading;
    unsigned question_ = 0;

    // The current hop.
    void* easy_ = nullptr;       // CURL*
    void* headerList_ = nullptr;  // curl_slist*
    char errorText_[256] = {};
    std::shared_ptr<NSURLRequest> request_;
    std::shared_ptr<NSData> body_;
    std::shared_ptr<BodyStreamPump> pump_;
    bool bodyStreamUsed_ = false;
    bool hopDone_ = false;
    bool responseReady_ = false;   // the hop's final response is known (headers in, or body begun)
    bool lowerCaseNames_ = false;  // the response came over HTTP/2 or HTTP/3
    bool fromProxy_ = false;       // the headers are a proxy's answer to CONNECT
    bool receivePaused_ = false;
    bool sendPaused_ = false;
    long status_ = 0;
    std::vector<std::pair<std::string, std::string>> fields_;
    std::shared_ptr<NSURLRequest> next_;  // the request of the next hop, once decided
    std::shared_ptr<NSHTTPURLResponse> response_;
    std::unique_ptr<uint8_t[]> pending_;  // the chunk being filled (ChunkBuffers), not yet handed over
    std::size_t pendingLength_ = 0;       // bytes in it

    // Across hops.
    int redirects_ = 0;
    Authentication server_;
    Authentication proxy_;
    std::shared_ptr<NSDictionary> proxySettings_;  // read once, at the start
    std::string proxyUrl_;  // "" when direct
    bool askingProxy_ = false;   // the open authentication question is a proxy's
    bool askingTunnel_ = false;  // ... for a tunnel the proxy refused
    bool certificateAsked_ = false;
    bool certificatePresented_ = false;
    std::shared_ptr<NSError> pendingError_;  // why a callback stopped the transfer
    std::vector<std::shared_ptr<TlsConnection>> connections_;  // those this hop uses
    std::vector<std::shared_ptr<NSData>> cacheChunks_;
    std::size_t cacheBytes_ = 0;
    bool caching_ = false;

    Clock::time_point started_;
    Clock::time_point lastActivity_;
};

}  // namespace Platform::Foundation
