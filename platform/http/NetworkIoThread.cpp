#include "platform/http/NetworkIoThread.h"

#include <boost/asio/executor_work_guard.hpp>
#include <openssl/ssl.h>

#include <cstdlib>
#include <thread>

namespace Platform::Http {

namespace {

struct IoThread {
    boost::asio::io_context Io{1};
    std::thread Thread;
};

// Never destroyed: sockets may still be closed while static objects are torn down at exit.
IoThread* shared = nullptr;

// At exit the thread stops before what it uses is torn down; what was still pending on it is
// dropped.
void StopAtExit() {
    shared->Io.stop();
    shared->Thread.join();
}

}  // namespace

boost::asio::io_context& NetworkIoThread::Context() {
    static IoThread* started = [] {
        // OpenSSL, set up first, registers its clean-up at exit first, so it runs after ours.
        OPENSSL_init_ssl(0, nullptr);
        shared = new IoThread;
        shared->Thread = std::thread([] {
            auto work = boost::asio::make_work_guard(shared->Io);
            shared->Io.run();
        });
        std::atexit(StopAtExit);
        return shared;
    }();
    return started->Io;
}

}  // namespace Platform::Http
