#include "platform/http/NetworkIoThread.h"

#include <boost/asio/executor_work_guard.hpp>

#include <thread>

namespace Platform::Http {

boost::asio::io_context& NetworkIoThread::Context() {
    // Never destroyed: sockets may still be closed while static objects are torn down at exit.
    static boost::asio::io_context* context = [] {
        auto* io = new boost::asio::io_context(1);
        std::thread([io] {
            auto work = boost::asio::make_work_guard(*io);
            io->run();
        }).detach();
        return io;
    }();
    return *context;
}

}  // namespace Platform::Http
