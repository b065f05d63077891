// handler_exit_probe: a socket handler that made a TLS request is disposed, and another thread
// drops the last reference to it as main returns, while the process exits. Prints "ended".
#include "platform/http/SocketsHttpHandler.h"
#include "tests/platform/http/support/HttpTestHelpers.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TrustedCertificateAuthority.h"

#include <atomic>
#include <iostream>
#include <thread>

int main() {
    using namespace Platform::Http;
    using namespace Quillnote::Testing;

    static std::atomic<bool> leaving{false};
    {
        TrustedCertificateAuthority authority("Quillnote Test Root");
        TestHttpServer server(TestHttpServer::Options::Tls(authority, {"localhost"}, {"127.0.0.1"}));
        server.Route("/secure", TestResponse::Ok("secret"));
        auto handler = std::make_shared<SocketsHttpHandler>();
        if (Testing::ReadBody(*Testing::Send(*handler, HttpMethod::Get(), server.Url("/secure", "127.0.0.1"))) !=
            "secret")
            return 3;
        handler->Dispose();
        std::thread([handler = std::move(handler)]() mutable {
            while (!leaving.load()) std::this_thread::yield();
            handler.reset();
        }).detach();
    }
    std::cout << "ended" << std::endl;
    leaving.store(true);
    return 0;
}
