#include "platform/foundation/TaskTransfer.h"

#include "platform/foundation/BodyStreamPump.h"
#include "platform/foundation/ChallengeWait.h"
#include "platform/foundation/ChunkBuffers.h"
#include "platform/foundation/CurlErrorMapping.h"
#include "platform/foundation/HeaderFieldRules.h"
#include "platform/foundation/NSCachedURLResponse.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSInputStream.h"
#include "platform/foundation/NSMutableURLRequest.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLAuthenticationChallenge.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLCredential.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSURLProtectionSpace.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataDelegate.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "platform/foundation/ProxyRoute.h"
#include "platform/foundation/SessionTaskHost.h"
#include "platform/runtime/Text.h"
#include "platform/security/SecCertificate.h"
#include "platform/security/SecIdentity.h"
#include "platform/security/SecTrust.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Platform::Foundation {

using Runtime::Text;

namespace {

constexpr int MaximumRedirects = 16;
constexpr long ReceiveBufferSize = 256 * 1024;

CURL* Easy(void* easy) { return static_cast<CURL*>(easy); }

std::size_t HeaderCallback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<TaskTransfer*>(self)->OnHeader(data, size * count);
}

std::size_t WriteCallback(char* data, std::size_t size, std::size_t count, void* self) {
    return static_cast<TaskTransfer*>(self)->OnWrite(data, size * count);
}

std::size_t ReadCallback(char* buffer, std::size_t size, std::size_t count, void* self) {
    return static_cast<TaskTransfer*>(self)->OnRead(buffer, size * count);
}

CURLcode SslContextCallback(CURL*, void* sslContext, void* self) {
    static_cast<TaskTransfer*>(self)->OnSslContext(sslContext);
    return CURLE_OK;
}

int PrereqCallback(void* self, char*, char*, int, int) {
    static_cast<TaskTransfer*>(self)->OnConnection();
    return CURL_PREREQFUNC_OK;
}

using Connection = std::shared_ptr<TaskTransfer::TlsConnection>;

void FreeConnection(void*, void* connection, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<Connection*>(connection);
}

// The connection of an SSL_CTX (libcurl makes one per connection), kept while the SSL_CTX lives.
int ConnectionIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, FreeConnection);
    return index;
}

Connection ConnectionOf(SSL_CTX* context) {
    auto* connection = static_cast<Connection*>(SSL_CTX_get_ex_data(context, ConnectionIndex()));
    return connection ? *connection : nullptr;
}

// A server may start a handshake again (TLS 1.2 renegotiation) on a connection that has
// passed to another transfer since, or that no transfer uses: the callbacks answer to the one
// that uses it now, and with none end the handshake.
TaskTransfer* OwnerOf(SSL* ssl) {
    auto connection = ssl ? ConnectionOf(SSL_get_SSL_CTX(ssl)) : nullptr;
    return connection ? connection->owner : nullptr;
}

int VerifyCallback(X509_STORE_CTX* context, void*) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TaskTransfer* owner = OwnerOf(ssl);
    return owner && owner->VerifyServer(context) ? 1 : 0;
}

int ClientCertificateCallback(SSL* ssl, X509** certificate, EVP_PKEY** key) {
    TaskTransfer* owner = OwnerOf(ssl);
    if (!owner) return -1;
    return owner->ChooseClientCertificate(ssl, reinterpret_cast<void**>(certificate), reinterpret_cast<void**>(key));
}

bool IsRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::optional<std::string> Field(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (Text::EqualsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

// The schemes this layer answers, best first, as a protection space's method.
struct Scheme {
    const char* name;
    const std::string* method;
    unsigned long curlBit;
};
const Scheme Schemes[] = {
    {"Negotiate", &NSURLAuthenticationMethodNegotiate, CURLAUTH_NEGOTIATE},
    {"NTLM", &NSURLAuthenticationMethodNTLM, CURLAUTH_NTLM},
    {"Digest", &NSURLAuthenticationMethodHTTPDigest, CURLAUTH_DIGEST},
    {"Basic", &NSURLAuthenticationMethodHTTPBasic, CURLAUTH_BASIC},
};

const Scheme* FindScheme(const std::string& name) {
    for (const Scheme& scheme : Schemes)
        if (Text::EqualsIgnoringCase(scheme.name, name)) return &scheme;
    return nullptr;
}

// The challenges of every field with that name, best scheme first, unknown schemes left out.
std::vector<AuthenticateChallenge> Offered(const std::vector<std::pair<std::string, std::string>>& fields,
                                           std::string_view fieldName) {
    std::vector<AuthenticateChallenge> offered;
    for (const auto& [name, value] : fields) {
        if (!Text::EqualsIgnoringCase(name, fieldName)) continue;
        for (auto& challenge : AuthenticateChallenge::Parse(value))
            if (FindScheme(challenge.scheme)) offered.push_back(std::move(challenge));
    }
    std::stable_sort(offered.begin(), offered.end(), [](const auto& a, const auto& b) {
        return FindScheme(a.scheme) < FindScheme(b.scheme);
    });
    return offered;
}

// HTTP/2 and HTTP/3 send every field name in lower case; a response names them as HTTP/1.1
// servers write them, each dash-separated word capitalized ("x-cache" -> "X-Cache"), so that
// callers find "Set-Cookie" or "Content-Length" whichever protocol carried them.
std::string ConventionalName(std::string name) {
    bool wordStart = true;
    for (char& c : name) {
        if (wordStart && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        wordStart = c == '-';
    }
    return name;
}

// Reaches a task's transfer on the network thread from any thread, at any time: a completion
// handler may be called late, after the transfer or the whole session has gone, and then does
// nothing. Holds no reference that keeps the session.
class TransferAddress {
public:
    TransferAddress(SessionTaskHost& session, unsigned long identifier)
        : session_(session.WeakHost()), identifier_(identifier) {}

    void Post(std::function<void(TaskTransfer&)> work) const {
        auto session = session_.lock();
        if (!session) return;
        session->PostToLoop([identifier = identifier_, work = std::move(work)](SessionTaskHost& s) {
            if (auto* transfer = s.Transfer(identifier)) work(*transfer);
        });
    }

private:
    std::weak_ptr<SessionTaskHost> session_;
    unsigned long identifier_;
};

std::chrono::steady_clock::duration Seconds(double seconds) {
    if (!(seconds > 0) || seconds > 1e9) seconds = 1e9;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

TaskTransfer::TaskTransfer(SessionTaskHost& session, std::shared_ptr<NSURLSessionTask> task)
    : session_(session), identifier_(task->taskIdentifier()), task_(std::move(task)) {}

TaskTransfer::~TaskTransfer() {
    ReleaseEasy();
    if (pump_) pump_->Finish();
}

std::string TaskTransfer::HopUrl() const { return request_ && request_->URL() ? request_->URL()->absoluteString() : ""; }

std::string TaskTransfer::HopHost() const { return request_ && request_->URL() ? request_->URL()->host() : ""; }

long TaskTransfer::HopPort() const {
    if (!request_ || !request_->URL()) return 0;
    if (auto port = request_->URL()->port()) return *port;
    return Text::EqualsIgnoringCase(request_->URL()->scheme(), "https") ? 443 : 80;
}

std::shared_ptr<NSError> TaskTransfer::UrlError(int64_t code) const {
    return NSURLError::ErrorWithCode(code, HopUrl(), HopHost());
}

void TaskTransfer::Start() {
    started_ = Clock::now();
    lastActivity_ = started_;
    proxySettings_ = ProxyRoute::Settings(session_.Configuration()->connectionProxyDictionary());
    StartHop(task_->originalRequest());
}

void TaskTransfer::ReleaseEasy() {
    LetGoOfConnections();
    if (easy_) {
        curl_multi_remove_handle(static_cast<CURLM*>(session_.Multi()), Easy(easy_));
        curl_easy_cleanup(Easy(easy_));
        easy_ = nullptr;
    }
    if (headerList_) {
        curl_slist_free_all(static_cast<curl_slist*>(headerList_));
        headerList_ = nullptr;
    }
}

void TaskTransfer::StartHop(std::shared_ptr<NSURLRequest> request) {
    ReleaseEasy();
    ++question_;
    request_ = std::move(request);
    task_->SetCurrentRequest(request_);
    hopDone_ = false;
    responseReady_ = false;
    lowerCaseNames_ = fromProxy_ = false;
    receivePaused_ = sendPaused_ = false;
    status_ = 0;
    fields_.clear();
    next_.reset();
    response_.reset();
    errorText_[0] = '\0';
    pendingError_.reset();
    certificateAsked_ = certificatePresented_ = false;
    phase_ = Phase::Loading;
    Touch();

    const auto& url = request_->URL();
    if (!url || url->host().empty()) return Complete(UrlError(NSURLErrorBadURL));
    std::string scheme = Text::ToLower(url->scheme());
    if (scheme != "http" && scheme != "https") return Complete(UrlError(NSURLErrorUnsupportedURL));
    // Checked at every hop: a delegate may answer a redirect with a request of its own making.
    try {
        HeaderFieldRules::CheckRequestFields(*request_);
    } catch (...) {
        return Complete(NSURLError::ErrorFromException(std::current_exception(), HopUrl()));
    }

    const auto& configuration = *session_.Configuration();
    CURL* easy = curl_easy_init();
    easy_ = easy;
    curl_easy_setopt(easy, CURLOPT_URL, url->absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // Over TLS a request waits for a connection still being set up to the same host, in case it
    // turns out HTTP/2 and can carry this one too. Plain HTTP is always HTTP/1.1 here: waiting
    // would hold the request until that connection's response began.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, scheme == "https" ? 1L : 0L);
    // Always asked for, whatever Accept-Encoding the request sets itself; which codings are
    // decoded is decided per response (OnHeader).
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, HeaderFieldRules::AcceptedCodings);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText_);

    // Method, headers and body.
    const std::string& method = request_->HTTPMethod();
    std::optional<int64_t> announcedLength;
    curl_slist* headers = nullptr;
    bool hasExpect = false;
    if (const auto& fields = request_->allHTTPHeaderFields()) {
        for (const auto& [name, value] : *fields) {
            auto text = std::dynamic_pointer_cast<NSString>(value);
            if (!text) continue;
            if (Text::EqualsIgnoringCase(name, "Content-Length")) {
                announcedLength = Text::TryParseLength(text->string());
                continue;
            }
            hasExpect = hasExpect || Text::EqualsIgnoringCase(name, "Expect");
            std::string line = text->string().empty() ? name + ";" : name + ": " + text->string();
            headers = curl_slist_append(headers, line.c_str());
        }
    }
    if (!hasExpect) headers = curl_slist_append(headers, "Expect:");
    headerList_ = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    body_ = request_->HTTPBody();
    const auto& stream = request_->HTTPBodyStream();
    if (Text::EqualsIgnoringCase(method, "HEAD")) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (stream) {
        // A stream is read once: a hop that must send it again cannot.
        if (bodyStreamUsed_) return Complete(UrlError(NSURLErrorRequestBodyStreamExhausted));
        bodyStreamUsed_ = true;
        TransferAddress address(session_, identifier_);
        pump_ = std::make_shared<BodyStreamPump>(stream, session_.StreamRunLoop(), [address] {
            address.Post([](TaskTransfer& transfer) { transfer.OnBodyReady(); });
        });
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, ReadCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        // Without a length libcurl sends the body chunked.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(announcedLength.value_or(-1)));
    } else if (body_ || method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_ ? reinterpret_cast<const char*>(body_->bytes()) : "");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_ ? body_->length() : 0));
    }
    if (method != "GET" && method != "HEAD" && !(method == "POST" && (body_ || stream)))
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());

    if (const auto& cookies = configuration.HTTPCookieStorage()) {
        curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(cookies->CurlShare()));
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }

    // Proxies: the session's dictionary, else the system's settings read when the task started.
    proxyUrl_ = ProxyRoute::For(proxySettings_, url);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxyUrl_.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "");

    if (scheme == "https") {
        // Trust is decided in VerifyServer, at every new connection, with the delegate.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, SslContextCallback);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, PrereqCallback);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    }

    auto applyCredential = [easy](const Authentication& auth, CURLoption methods, CURLoption user, CURLoption password) {
        if (!auth.credential) return;
        const Scheme* scheme = FindScheme(auth.scheme);
        curl_easy_setopt(easy, methods, scheme ? scheme->curlBit : CURLAUTH_BASIC);
        curl_easy_setopt(easy, user, auth.credential->user().c_str());
        curl_easy_setopt(easy, password, auth.credential->password().c_str());
    };
    applyCredential(server_, CURLOPT_HTTPAUTH, CURLOPT_USERNAME, CURLOPT_PASSWORD);
    if (!proxyUrl_.empty()) applyCredential(proxy_, CURLOPT_PROXYAUTH, CURLOPT_PROXYUSERNAME, CURLOPT_PROXYPASSWORD);

    curl_multi_add_handle(static_cast<CURLM*>(session_.Multi()), easy);
}

void TaskTransfer::SetPaused(bool receive, bool send) {
    receivePaused_ = receive;
    sendPaused_ = send;
    if (easy_ && !hopDone_)
        curl_easy_pause(Easy(easy_), (receive ? CURLPAUSE_RECV : 0) | (send ? CURLPAUSE_SEND : 0));
}

std::size_t TaskTransfer::OnHeader(const char* data, std::size_t size) {
    if (phase_ == Phase::Finished) return 0;
    Touch();
    std::string_view line(data, size);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response: after 1xx, after one that libcurl answered itself, or after a proxy's
        // answer to CONNECT.
        fields_.clear();
        lowerCaseNames_ = line.rfind("HTTP/2", 0) == 0 || line.rfind("HTTP/3", 0) == 0;
        auto space = line.find(' ');
        status_ = 0;
        if (space != std::string_view::npos) {
            auto code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), status_);
        }
        // libcurl notes the server's status before this line reaches us, never a proxy's.
        long noted = 0;
        curl_easy_getinfo(Easy(easy_), CURLINFO_RESPONSE_CODE, &noted);
        fromProxy_ = noted != status_;
        return size;
    }
    if (line.empty()) {
        if (status_ < 200 || fromProxy_) return size;
        if (HeaderFieldRules::HasConflictingLengths(fields_)) {
            Complete(UrlError(NSURLErrorBadServerResponse));
            return 0;
        }
        // libcurl would also decode the aliases of the codings it knows ("x-gzip"), which the
        // platform hands over as sent. It looks at this switch as the body arrives.
        long decoding = HeaderFieldRules::IsDecodedContent(fields_) ? 1L : 0L;
        curl_easy_setopt(Easy(easy_), CURLOPT_HTTP_CONTENT_DECODING, decoding);
        // The headers are in: the delegate hears of a final response now, whatever its body does.
        if (!MayAnswerItself()) OnResponseReady();
        return phase_ == Phase::Finished ? 0 : size;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size;
    std::string name(Text::Trim(line.substr(0, colon)));
    if (lowerCaseNames_) name = ConventionalName(std::move(name));
    std::string value(Text::Trim(line.substr(colon + 1)));
    if (Text::EqualsIgnoringCase(name, "Set-Cookie")) {
        if (const auto& cookies = session_.Configuration()->HTTPCookieStorage()) cookies->NoteSetCookie(HopUrl(), value);
    }
    fields_.emplace_back(std::move(name), std::move(value));
    return size;
}

// libcurl sends a request again by itself, ignoring the response's body, when a challenge of a
// scheme that takes several rounds (Digest, NTLM, Negotiate) comes back for the credential in
// use: that 401 or 407 is decided once its body begins or the hop ends.
bool TaskTransfer::MayAnswerItself() const {
    auto rounds = [](const Authentication& auth) {
        return auth.credential && !Text::EqualsIgnoringCase(auth.scheme, "Basic");
    };
    return (status_ == 401 && rounds(server_)) || (status_ == 407 && !proxyUrl_.empty() && rounds(proxy_));
}

std::size_t TaskTransfer::OnWrite(const char* data, std::size_t size) {
    // Cancelled (or failed) earlier in this network turn: libcurl may still have bytes for it.
    if (phase_ == Phase::Finished) return 0;
    Touch();
    OnResponseReady();
    switch (phase_) {
        case Phase::Delivering:
            // The one copy of these bytes: out of libcurl's buffer into chunks of one fixed size,
            // each handed over once full or at the end of the network thread's turn, so small
            // pieces (HTTP/2 frames) gather into one chunk. A chunk never grows: what does not fit
            // goes into the next one.
            for (std::size_t taken = 0; taken < size;) {
                if (!pending_) pending_ = ChunkBuffers::Shared().Take();
                std::size_t n = std::min(size - taken, ChunkBuffers::Size - pendingLength_);
                std::copy_n(reinterpret_cast<const uint8_t*>(data) + taken, n, pending_.get() + pendingLength_);
                pendingLength_ += n;
                taken += n;
                if (pendingLength_ == ChunkBuffers::Size) FlushData();
            }
            return size;
        case Phase::Draining: return size;
        case Phase::AwaitingAnswer:
        case Phase::Loading:
            receivePaused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        case Phase::Finished: return 0;  // the response's questions may have ended the task
    }
    return 0;
}

std::size_t TaskTransfer::OnRead(char* buffer, std::size_t size) {
    if (phase_ == Phase::Finished) return CURL_READFUNC_ABORT;
    if (!pump_) return 0;
    std::size_t taken = 0;
    switch (pump_->Take(reinterpret_cast<uint8_t*>(buffer), size, taken)) {
        case BodyStreamPump::Result::Bytes: Touch(); return taken;
        case BodyStreamPump::Result::End: return 0;
        case BodyStreamPump::Result::Wait: sendPaused_ = true; return CURL_READFUNC_PAUSE;
        case BodyStreamPump::Result::Failed: {
            auto error = pump_->Error();
            NSError::UserInfo info = error->userInfo();
            info.insert_or_assign(NSURLErrorFailingURLStringErrorKey, HopUrl());
            pendingError_ = NSError::errorWithDomain(error->domain(), error->code(), std::move(info));
            return CURL_READFUNC_ABORT;
        }
    }
    return CURL_READFUNC_ABORT;
}

void TaskTransfer::FlushData() {
    if (pendingLength_ == 0 || phase_ != Phase::Delivering) return;
    auto chunk = ChunkBuffers::Shared().Hand(std::move(pending_), pendingLength_);
    pendingLength_ = 0;
    if (caching_) {
        cacheBytes_ += chunk->length();
        if (cacheBytes_ <= session_.Configuration()->URLCache()->memoryCapacity() / 20) {
            cacheChunks_.push_back(chunk);
        } else {
            caching_ = false;
            cacheChunks_.clear();
        }
    }
    auto task = task_;
    session_.Deliver(task_, [task, chunk](const std::shared_ptr<NSURLSessionDelegate>& delegate) {
        if (auto* d = dynamic_cast<NSURLSessionDataDelegate*>(delegate.get()))
            d->didReceiveData(task->session(), std::static_pointer_cast<NSURLSessionDataTask>(task), chunk);
    });
}

void TaskTransfer::OnBodyReady() {
    if (phase_ == Phase::Finished || !sendPaused_) return;
    SetPaused(receivePaused_, false);
}

std::shared_ptr<NSHTTPURLResponse> TaskTransfer::BuildResponse() const {
    return std::make_shared<NSHTTPURLResponse>(request_->URL(), status_, fields_);
}

// The response of this hop is final (its headers are in; for a challenge that libcurl may answer
// itself, its body begins or the hop ends): follow it, answer its challenge, or hand it over.
// Its body waits, paused, until the delegate has answered. Once per hop: false when the hop's
// response was already handled.
bool TaskTransfer::OnResponseReady() {
    if (responseReady_) return false;
    responseReady_ = true;
    response_ = BuildResponse();
    if (IsRedirect(status_) && AskRedirect()) return true;
    if (status_ == 401 && AskAuthentication(false, false)) return true;
    if (status_ == 407 && !proxyUrl_.empty() && AskAuthentication(true, false)) return true;
    AskResponse();
    return true;
}

bool TaskTransfer::AskRedirect() {
    auto location = Field(fields_, "Location");
    if (!location) return false;
    // The views point into these texts.
    const std::string hopUrl = HopUrl();
    auto base = boost::urls::parse_uri(hopUrl);
    auto reference = boost::urls::parse_uri_reference(*location);
    if (!base || !reference) return false;
    boost::urls::url target;
    if (!boost::urls::resolve(*base, *reference, target)) return false;
    target.remove_fragment();
    auto targetUrl = NSURL::URLWithString(std::string(target.buffer()));
    if (!targetUrl) return false;

    if (redirects_ >= MaximumRedirects) {
        Complete(UrlError(NSURLErrorHTTPTooManyRedirects));
        return true;
    }

    auto proposed = NSMutableURLRequest::requestWithRequest(*request_);
    proposed->setURL(targetUrl);
    const std::string& method = request_->HTTPMethod();
    bool toGet = (status_ == 303 && method != "HEAD") || ((status_ == 301 || status_ == 302) && method == "POST");
    if (toGet) {
        proposed->setHTTPMethod("GET");
        proposed->setHTTPBody(nullptr);
        proposed->setHTTPBodyStream(nullptr);
        proposed->setValue(std::nullopt, "Content-Type");
        proposed->setValue(std::nullopt, "Content-Length");
    }

    auto task = task_;
    auto response = response_;
    std::shared_ptr<NSURLRequest> proposedRequest = proposed;
    AskDelegate([=](const std::shared_ptr<NSURLSessionDelegate>& delegate, const Reply& reply) {
        NSURLSessionRedirectCompletion completion(
            "willPerformHTTPRedirection", [reply](std::shared_ptr<NSURLRequest> request) {
                reply([request](TaskTransfer& t) { t.OnRedirectAnswer(request); });
            });
        if (auto* d = dynamic_cast<NSURLSessionTaskDelegate*>(delegate.get())) {
            d->willPerformHTTPRedirection(task->session(), task, response, proposedRequest, completion);
        } else {
            completion(proposedRequest);
        }
    });
    return true;
}

void TaskTransfer::OnRedirectAnswer(std::shared_ptr<NSURLRequest> request) {
    if (!request) {
        // Not followed: the redirect response is the task's response.
        AskResponse();
        return;
    }
    // App Transport Security: what began over TLS never goes on in clear text.
    if (Text::EqualsIgnoringCase(request_->URL()->scheme(), "https") && request->URL() &&
        Text::EqualsIgnoringCase(request->URL()->scheme(), "http"))
        return Complete(NSURLError::ErrorWithCode(NSURLErrorAppTransportSecurityRequiresSecureConnection,
                                                  request->URL()->absoluteString(), request->URL()->host()));
    ++redirects_;
    Follow(std::move(request));
}

bool TaskTransfer::AskAuthentication(bool proxy, bool tunnel) {
    Authentication& auth = proxy ? proxy_ : server_;
    if (auth.settled) return false;
    auto offered = Offered(fields_, proxy ? "Proxy-Authenticate" : "WWW-Authenticate");
    if (auth.credential) {
        // The credential in use was refused: the same space again, one failure more.
        ++auth.failures;
        auto same = std::find_if(offered.begin(), offered.end(),
                                 [&](const auto& c) { return Text::EqualsIgnoringCase(c.scheme, auth.scheme); });
        if (same != offered.end()) std::rotate(offered.begin(), same, same + 1);
    }
    if (offered.empty()) return false;
    auth.offered = std::move(offered);
    askingProxy_ = proxy;
    askingTunnel_ = tunnel;
    AskChallenge(proxy);
    return true;
}

void TaskTransfer::AskChallenge(bool proxy) {
    Authentication& auth = proxy ? proxy_ : server_;
    const AuthenticateChallenge& offer = auth.offered.front();
    NSURLProtectionSpace::Parts parts;
    if (proxy) {
        auto proxyUrl = NSURL::URLWithString(proxyUrl_);
        parts.host = proxyUrl ? proxyUrl->host() : "";
        parts.port = proxyUrl && proxyUrl->port() ? *proxyUrl->port() : 80;
        bool https = Text::EqualsIgnoringCase(request_->URL()->scheme(), "https");
        parts.proxyType = https ? NSURLProtectionSpaceHTTPSProxy : NSURLProtectionSpaceHTTPProxy;
    } else {
        parts.host = HopHost();
        parts.port = HopPort();
        parts.protocol = Text::ToLower(request_->URL()->scheme());
    }
    parts.realm = offer.realm;
    parts.authenticationMethod = *FindScheme(offer.scheme)->method;
    bool sameSpace = Text::EqualsIgnoringCase(offer.scheme, auth.scheme) && offer.realm == auth.realm;
    long failures = sameSpace ? auth.failures : 0;
    // Before any try, the platform proposes what it keeps for the proxy.
    auto proposed = sameSpace ? auth.credential : nullptr;
    if (proxy && !auth.credential) proposed = ProxyRoute::StoredCredential(proxyUrl_);
    auto challenge = std::make_shared<NSURLAuthenticationChallenge>(
        std::make_shared<NSURLProtectionSpace>(std::move(parts)), std::move(proposed), failures, response_);

    auto task = task_;
    AskDelegate([=](const std::shared_ptr<NSURLSessionDelegate>& delegate, const Reply& reply) {
        NSURLSessionChallengeCompletion completion(
            "didReceiveChallenge",
            [reply](NSURLSessionAuthChallengeDisposition disposition, std::shared_ptr<NSURLCredential> credential) {
                reply([=](TaskTransfer& t) { t.OnAuthenticationAnswer(disposition, credential); });
            });
        if (auto* d = dynamic_cast<NSURLSessionTaskDelegate*>(delegate.get())) {
            d->didReceiveChallenge(task->session(), task, challenge, completion);
        } else {
            completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
        }
    });
}

void TaskTransfer::OnAuthenticationAnswer(long disposition, std::shared_ptr<NSURLCredential> credential) {
    bool proxy = askingProxy_;
    Authentication& auth = proxy ? proxy_ : server_;
    if (disposition == NSURLSessionAuthChallengePerformDefaultHandling && proxy && !auth.credential) {
        // The platform's own answer: the credential it keeps for the proxy, tried once.
        credential = ProxyRoute::StoredCredential(proxyUrl_);
        if (credential) disposition = NSURLSessionAuthChallengeUseCredential;
    }
    const AuthenticateChallenge offer = auth.offered.front();
    auto declined = [&] {
        auth.settled = true;
        if (askingTunnel_) {
            // A proxy's refusal of a tunnel: there is no response of the server to hand over.
            Complete(UrlError(NSURLErrorUserCancelledAuthentication));
        } else {
            AskResponse();
        }
    };
    switch (disposition) {
        case NSURLSessionAuthChallengeUseCredential:
            if (!credential || !credential->hasPassword()) return declined();
            if (!(Text::EqualsIgnoringCase(offer.scheme, auth.scheme) && offer.realm == auth.realm)) auth.failures = 0;
            auth.scheme = offer.scheme;
            auth.realm = offer.realm;
            auth.credential = std::move(credential);
            return Follow(request_);
        case NSURLSessionAuthChallengeRejectProtectionSpace:
            auth.offered.erase(auth.offered.begin());
            if (auth.offered.empty()) return declined();
            return AskChallenge(proxy);
        case NSURLSessionAuthChallengeCancelAuthenticationChallenge:
            return Complete(UrlError(NSURLErrorCancelled));
        default:
            return declined();
    }
}

// The next request (a redirect's, or the same one with the credentials now chosen), once this
// hop has drained.
void TaskTransfer::Follow(std::shared_ptr<NSURLRequest> next) {
    next_ = std::move(next);
    phase_ = Phase::Draining;
    if (hopDone_) {
        StartHop(next_);
    } else {
        SetPaused(false, sendPaused_);
    }
}

void TaskTransfer::AskDelegate(std::function<void(const std::shared_ptr<NSURLSessionDelegate>&, const Reply&)> ask) {
    phase_ = Phase::AwaitingAnswer;
    unsigned question = ++question_;
    TransferAddress address(session_, identifier_);
    Reply reply = [address, question](Answer answer) {
        address.Post([question, answer = std::move(answer)](TaskTransfer& t) {
            // An answer to a question the transfer has moved on from (cancelled, timed out, a hop
            // that is over) changes nothing.
            if (question == t.question_ && t.phase_ == Phase::AwaitingAnswer) answer(t);
        });
    };
    session_.Deliver(task_, [ask = std::move(ask), reply](const std::shared_ptr<NSURLSessionDelegate>& delegate) {
        ask(delegate, reply);
    });
}

void TaskTransfer::AskResponse() {
    task_->SetResponse(response_);
    const auto& configuration = *session_.Configuration();
    caching_ = configuration.URLCache() && Cacheable();
    cacheChunks_.clear();
    cacheBytes_ = 0;
    auto task = task_;
    auto response = response_;
    AskDelegate([=](const std::shared_ptr<NSURLSessionDelegate>& delegate, const Reply& reply) {
        NSURLSessionResponseCompletion completion(
            "didReceiveResponse", [reply](NSURLSessionResponseDisposition disposition) {
                reply([=](TaskTransfer& t) { t.OnResponseAnswer(disposition); });
            });
        if (auto* d = dynamic_cast<NSURLSessionDataDelegate*>(delegate.get())) {
            d->didReceiveResponse(task->session(), std::static_pointer_cast<NSURLSessionDataTask>(task), response,
                                  completion);
        } else {
            completion(NSURLSessionResponseAllow);
        }
    });
}

void TaskTransfer::OnResponseAnswer(long disposition) {
    if (disposition != NSURLSessionResponseAllow) return Complete(UrlError(NSURLErrorCancelled));
    phase_ = Phase::Delivering;
    Touch();
    if (hopDone_) return FinishBody();
    SetPaused(false, sendPaused_);
}

bool TaskTransfer::Cacheable() const {
    if (request_->HTTPMethod() != "GET") return false;
    static constexpr long cacheable[] = {200, 203, 300, 301, 404, 410};
    if (std::find(std::begin(cacheable), std::end(cacheable), status_) == std::end(cacheable)) return false;
    auto forbids = [](const std::optional<std::string>& control) {
        return control && Text::ContainsIgnoringCase(*control, "no-store");
    };
    if (forbids(Field(fields_, "Cache-Control")) || forbids(request_->valueForHTTPHeaderField("Cache-Control")))
        return false;
    auto length = Text::TryParseLength(Field(fields_, "Content-Length").value_or("0")).value_or(0);
    return static_cast<std::size_t>(length) <= session_.Configuration()->URLCache()->memoryCapacity() / 20;
}

void TaskTransfer::FinishBody() {
    FlushData();
    if (!caching_) return Complete(nullptr);
    std::vector<uint8_t> bytes;
    bytes.reserve(cacheBytes_);
    for (const auto& chunk : cacheChunks_) bytes.insert(bytes.end(), chunk->bytes(), chunk->bytes() + chunk->length());
    cacheChunks_.clear();
    auto proposed = std::make_shared<NSCachedURLResponse>(response_, std::make_shared<NSData>(std::move(bytes)));

    auto task = task_;
    auto cache = session_.Configuration()->URLCache();
    auto request = request_;
    AskDelegate([=](const std::shared_ptr<NSURLSessionDelegate>& delegate, const Reply& reply) {
        NSURLSessionCacheCompletion completion(
            "willCacheResponse", [reply, cache, request](std::shared_ptr<NSCachedURLResponse> cached) {
                if (cached) cache->storeCachedResponse(cached, request);
                reply([](TaskTransfer& t) { t.Complete(nullptr); });
            });
        if (auto* d = dynamic_cast<NSURLSessionDataDelegate*>(delegate.get())) {
            d->willCacheResponse(task->session(), std::static_pointer_cast<NSURLSessionDataTask>(task), proposed,
                                 completion);
        } else {
            completion(proposed);
        }
    });
}

void TaskTransfer::OnDone(int result) {
    hopDone_ = true;
    if (phase_ == Phase::Finished) return;
    if (result != CURLE_OK) {
        long connectCode = 0;
        curl_easy_getinfo(Easy(easy_), CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode == 407 && !pendingError_ && phase_ == Phase::Loading) {
            // The proxy refused the tunnel until it gets credentials.
            response_ = BuildResponse();
            if (AskAuthentication(true, true)) return;
            return Complete(UrlError(NSURLErrorUserCancelledAuthentication));
        }
        return Complete(ErrorFor(result));
    }
    if (OnResponseReady()) return;
    switch (phase_) {
        case Phase::Draining: StartHop(next_); return;
        case Phase::Delivering: FinishBody(); return;
        default: return;  // the answer decides
    }
}

std::shared_ptr<NSError> TaskTransfer::ErrorFor(int result) {
    if (pendingError_) return pendingError_;
    CurlErrorMapping::Failure failure;
    failure.result = result;
    curl_easy_getinfo(Easy(easy_), CURLINFO_OS_ERRNO, &failure.osErrno);
    failure.errorText = errorText_;
    failure.certificateAsked = certificateAsked_;
    failure.certificatePresented = certificatePresented_;
    return UrlError(CurlErrorMapping::CodeFor(failure));
}

void TaskTransfer::Cancel() { Fail(UrlError(NSURLErrorCancelled)); }

void TaskTransfer::Fail(std::shared_ptr<NSError> error) {
    if (phase_ == Phase::Finished) return;
    Complete(std::move(error));
}

void TaskTransfer::Complete(std::shared_ptr<NSError> error) {
    pending_.reset();
    pendingLength_ = 0;
    phase_ = Phase::Finished;
    ++question_;
    // The easy handle stays until the session sweeps finished transfers: this may run inside
    // one of its own callbacks.
    if (pump_) pump_->Finish();
    cacheChunks_.clear();
    LetGoOfConnections();
    // The last reference the network thread holds goes with the call, so that the task (and
    // with it the session) is let go on the delegate queue.
    auto task = std::move(task_);
    task->Complete(error);
    session_.DeliverCompletion(std::move(task), std::move(error));
}

TaskTransfer::Clock::time_point TaskTransfer::CheckTimeouts(Clock::time_point now) {
    if (phase_ == Phase::Finished) return Clock::time_point::max();
    const auto& configuration = *session_.Configuration();
    auto resourceDeadline = started_ + Seconds(configuration.timeoutIntervalForResource());
    // Silence counts while bytes are due from the network, not while the delegate thinks.
    bool silenceCounts = phase_ != Phase::AwaitingAnswer;
    auto silenceDeadline = silenceCounts ? lastActivity_ + Seconds(configuration.timeoutIntervalForRequest())
                                         : Clock::time_point::max();
    if (now >= resourceDeadline || now >= silenceDeadline) {
        Complete(UrlError(NSURLErrorTimedOut));
        return Clock::time_point::max();
    }
    return std::min(resourceDeadline, silenceDeadline);
}

TaskTransfer::Clock::time_point TaskTransfer::WaitDeadline() const {
    const auto& configuration = *session_.Configuration();
    return std::min(started_ + Seconds(configuration.timeoutIntervalForResource()),
                    Clock::now() + Seconds(configuration.timeoutIntervalForRequest()));
}

// TLS: one SSL_CTX per new connection, made while this transfer connects.
void TaskTransfer::OnSslContext(void* sslContext) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    auto connection = std::make_shared<TlsConnection>();
    auto* held = new Connection(connection);
    if (SSL_CTX_set_ex_data(context, ConnectionIndex(), held) == 1) {
        Use(connection);
    } else {
        delete held;  // no owner: the callbacks end the handshake
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context, VerifyCallback, nullptr);
    SSL_CTX_set_client_cert_cb(context, ClientCertificateCallback);
}

// libcurl hands the hop its connection, new or kept from an earlier transfer.
void TaskTransfer::OnConnection() {
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(Easy(easy_), CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_OPENSSL || !session->internals)
        return;
    if (auto connection = ConnectionOf(SSL_get_SSL_CTX(static_cast<SSL*>(session->internals)))) Use(connection);
}

void TaskTransfer::Use(const std::shared_ptr<TlsConnection>& connection) {
    connection->owner = this;
    if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end())
        connections_.push_back(connection);
}

void TaskTransfer::LetGoOfConnections() {
    // Another transfer may have taken one over meanwhile (HTTP/2 shares a connection).
    for (const auto& connection : connections_)
        if (connection->owner == this) connection->owner = nullptr;
    connections_.clear();
}

// Asks the delegate a TLS challenge and waits for the answer on the network thread: the
// handshake cannot go on without it. The wait ends with the answer, the task's cancellation
// or its time limits.
int TaskTransfer::AskAndWait(std::shared_ptr<NSURLAuthenticationChallenge> challenge, ChallengeWait::Reply& answer) {
    auto& task = task_;
    auto wait = std::make_shared<ChallengeWait>();
    task->SetBlockingWait(wait);
    session_.Deliver(task, [task, challenge, wait](const std::shared_ptr<NSURLSessionDelegate>& delegate) {
        NSURLSessionChallengeCompletion completion(
            "didReceiveChallenge", [wait](NSURLSessionAuthChallengeDisposition disposition,
                                          std::shared_ptr<NSURLCredential> credential) {
                wait->Answer(disposition, std::move(credential));
            });
        if (auto* d = dynamic_cast<NSURLSessionTaskDelegate*>(delegate.get())) {
            d->didReceiveChallenge(task->session(), task, challenge, completion);
        } else {
            completion(NSURLSessionAuthChallengePerformDefaultHandling, nullptr);
        }
    });
    auto outcome = wait->Wait(WaitDeadline());
    task->SetBlockingWait(nullptr);
    if (outcome == ChallengeWait::Outcome::Answered) {
        std::lock_guard lock(wait->mutex);
        answer = *wait->answer;
    }
    return static_cast<int>(outcome);
}

bool TaskTransfer::VerifyServer(void* storeContext) {
    auto* context = static_cast<X509_STORE_CTX*>(storeContext);
    if (phase_ == Phase::Finished || !task_) return false;
    try {
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(context);
        std::shared_ptr<Security::SecTrust> trust;
        if (chain && sk_X509_num(chain) > 0) {
            trust = Security::SecTrust::CreateWithNativeChain(chain, HopHost());
        } else if (X509* leaf = X509_STORE_CTX_get0_cert(context)) {
            trust = Security::SecTrust::CreateWithCertificates({Security::SecCertificate::CreateWithNative(leaf)},
                                                               HopHost());
        }
        if (!trust) throw Runtime::InvalidOperationException("The server sent no certificate.");

        NSURLProtectionSpace::Parts parts;
        parts.host = HopHost();
        parts.port = HopPort();
        parts.protocol = "https";
        parts.authenticationMethod = NSURLAuthenticationMethodServerTrust;
        parts.serverTrust = trust;
        auto challenge = std::make_shared<NSURLAuthenticationChallenge>(
            std::make_shared<NSURLProtectionSpace>(std::move(parts)), nullptr, 0, nullptr);

        ChallengeWait::Reply answer;
        switch (static_cast<ChallengeWait::Outcome>(AskAndWait(challenge, answer))) {
            case ChallengeWait::Outcome::Cancelled: pendingError_ = UrlError(NSURLErrorCancelled); return false;
            case ChallengeWait::Outcome::TimedOut: pendingError_ = UrlError(NSURLErrorTimedOut); return false;
            case ChallengeWait::Outcome::Answered: break;
        }
        Touch();
        if (answer.disposition == NSURLSessionAuthChallengeCancelAuthenticationChallenge) {
            pendingError_ = UrlError(NSURLErrorCancelled);
            return false;
        }
        // Accepting the trust that was offered; any other answer leaves it to the system.
        if (answer.disposition == NSURLSessionAuthChallengeUseCredential && answer.credential &&
            answer.credential->trust() == trust)
            return true;
        auto result = trust->EvaluateWithError();
        if (result.Trusted) return true;
        int64_t code = NSURLErrorServerCertificateUntrusted;
        if (result.Failure == Security::SecTrustFailure::Expired) code = NSURLErrorServerCertificateHasBadDate;
        if (result.Failure == Security::SecTrustFailure::NotYetValid) code = NSURLErrorServerCertificateNotYetValid;
        pendingError_ = UrlError(code);
        X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
        return false;
    } catch (...) {
        pendingError_ = NSURLError::ErrorFromException(std::current_exception(), HopUrl());
        return false;
    }
}

int TaskTransfer::ChooseClientCertificate(void* ssl, void** certificate, void** key) {
    certificateAsked_ = true;
    if (phase_ == Phase::Finished || !task_) return 0;
    try {
        NSURLProtectionSpace::Parts parts;
        parts.host = HopHost();
        parts.port = HopPort();
        parts.protocol = "https";
        parts.authenticationMethod = NSURLAuthenticationMethodClientCertificate;
        auto challenge = std::make_shared<NSURLAuthenticationChallenge>(
            std::make_shared<NSURLProtectionSpace>(std::move(parts)), nullptr, 0, nullptr);

        ChallengeWait::Reply answer;
        auto outcome = static_cast<ChallengeWait::Outcome>(AskAndWait(challenge, answer));
        Touch();
        if (outcome != ChallengeWait::Outcome::Answered ||
            answer.disposition == NSURLSessionAuthChallengeCancelAuthenticationChallenge) {
            pendingError_ = UrlError(outcome == ChallengeWait::Outcome::TimedOut ? NSURLErrorTimedOut : NSURLErrorCancelled);
            // Ends the handshake: libcurl takes a pending lookup for a failure.
            return -1;
        }
        const auto& identity = answer.credential ? answer.credential->identity() : nullptr;
        if (answer.disposition != NSURLSessionAuthChallengeUseCredential || !identity) return 0;
        X509* leaf = identity->CopyCertificate()->Native();
        EVP_PKEY* privateKey = identity->NativePrivateKey();
        X509_up_ref(leaf);
        EVP_PKEY_up_ref(privateKey);
        for (const auto& extra : answer.credential->certificates())
            if (extra && X509_cmp(extra->Native(), leaf) != 0) SSL_add1_chain_cert(static_cast<SSL*>(ssl), extra->Native());
        *certificate = leaf;
        *key = privateKey;
        certificatePresented_ = true;
        return 1;
    } catch (...) {
        pendingError_ = NSURLError::ErrorFromException(std::current_exception(), HopUrl());
        return -1;
    }
}

}  // namespace Platform::Foundation
