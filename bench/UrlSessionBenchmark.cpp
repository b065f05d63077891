// Downloads 256 MB from nginx over loopback (HTTPS, HTTP/2 offered) through an NSURLSession
// whose delegate takes the chunks, and with curl's command line, alternately, and prints the
// best throughput of each and their ratio (session / curl; the target is at least 0.9).
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "platform/foundation/NSURLSessionDataDelegate.h"
#include "platform/foundation/NSURLSessionDataTask.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestCertificateAuthority.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

namespace {

using namespace Platform::Foundation;
using Clock = std::chrono::steady_clock;
constexpr std::size_t Size = 256u << 20;

// Takes every chunk (counts it) and signals the end.
class CountingDelegate : public NSURLSessionDataDelegate {
public:
    void didReceiveData(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionDataTask>&,
                        const std::shared_ptr<NSData>& data) override {
        bytes_ += data->length();
    }
    void didCompleteWithError(const std::shared_ptr<NSURLSession>&, const std::shared_ptr<NSURLSessionTask>&,
                              const std::shared_ptr<NSError>& error) override {
        std::lock_guard lock(mutex_);
        failed_ = error != nullptr;
        done_ = true;
        changed_.notify_all();
    }
    std::size_t Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        done_ = false;
        std::size_t bytes = failed_ ? 0 : bytes_;
        bytes_ = 0;
        return bytes;
    }

private:
    std::size_t bytes_ = 0;  // delegate queue only
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;    // guarded by mutex_
    bool failed_ = false;  // guarded by mutex_
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
    Quillnote::Testing::TestCertificateAuthority authority("Quillnote Benchmark CA");
    auto issued = authority.Issue({"localhost"}, {"127.0.0.1"});
    Quillnote::Testing::NginxServer nginx({issued.ChainPem, issued.PrivateKeyPem, "", true});
    auto caFile = nginx.Folder() / "ca.pem";
    std::ofstream(caFile) << authority.CertificatePem();
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    {
        std::string block(1 << 20, 'q');
        std::ofstream file(nginx.Folder() / "www" / "big.bin", std::ios::binary);
        for (std::size_t i = 0; i < Size / block.size(); ++i) file << block;
    }
    std::string url = nginx.Url("/big.bin");

    auto delegate = std::make_shared<CountingDelegate>();
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(), delegate);
    auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(url));
    std::string curl = "curl -sS -o /dev/null --cacert '" + caFile.string() + "' '" + url + "'";

    double bestSession = 1e9, bestCurl = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto started = Clock::now();
        session->dataTaskWithRequest(request)->resume();
        std::size_t bytes = delegate->Wait();
        double took = Seconds(Clock::now() - started);
        if (bytes != Size) {
            std::cerr << "the session received " << bytes << " bytes, not " << Size << "\n";
            return 1;
        }
        bestSession = std::min(bestSession, took);

        started = Clock::now();
        if (std::system(curl.c_str()) != 0) {
            std::cerr << "curl failed: " << curl << "\n";
            return 1;
        }
        bestCurl = std::min(bestCurl, Seconds(Clock::now() - started));
    }
    session->invalidateAndCancel();

    double mb = static_cast<double>(Size) / (1 << 20);
    std::printf("256 MB over loopback: NSURLSession %.0f MB/s, curl %.0f MB/s, ratio %.2f (target >= 0.90)\n",
                mb / bestSession, mb / bestCurl, bestCurl / bestSession);
    return 0;
}
