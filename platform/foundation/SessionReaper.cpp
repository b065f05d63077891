#include "platform/foundation/SessionReaper.h"

#include "platform/foundation/NSObject.h"

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace Platform::Foundation {

namespace {

using Clock = std::chrono::steady_clock;

// How long exit waits for the layer, in case a delegate call never returns.
constexpr auto ExitLimit = std::chrono::seconds(3);

struct Reaper {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> work;  // guarded by mutex
    bool busy = false;                       // guarded by mutex: an item of work is running
    bool closed = false;                     // guarded by mutex: exit has begun
    long invalidating = 0;                   // guarded by mutex
    std::vector<NSObject*> kept;             // guarded by mutex: let go once exit had begun
    std::vector<std::thread> left;           // guarded by mutex: ending once exit had begun
    std::thread thread;                      // guarded by mutex; started with the first work
};

// Never destroyed: sessions may be let go while static objects are torn down at exit.
Reaper* shared = nullptr;

void Run() {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [] { return shared->closed || !shared->work.empty(); });
        if (shared->work.empty()) return;
        auto item = std::move(shared->work.front());
        shared->work.pop_front();
        shared->busy = true;
        lock.unlock();
        item();
        item = nullptr;
        lock.lock();
        shared->busy = false;
        shared->changed.notify_all();
    }
}

void AtExit() {
    std::unique_lock lock(shared->mutex);
    auto deadline = Clock::now() + ExitLimit;
    shared->changed.wait_until(lock, deadline, [] { return shared->invalidating == 0; });
    shared->closed = true;
    shared->changed.notify_all();
    bool done = shared->changed.wait_until(lock, deadline, [] { return shared->work.empty() && !shared->busy; });
    // Past the limit the thread is left where it is stuck, with the reaper.
    if (!done || !shared->thread.joinable()) return;
    std::thread thread = std::move(shared->thread);
    lock.unlock();
    thread.join();
}

Reaper& Instance() {
    static Reaper* started = [] {
        // OpenSSL, set up first, registers its clean-up at exit first, so it runs after ours.
        OPENSSL_init_ssl(0, nullptr);
        shared = new Reaper;
        std::atexit(AtExit);
        return shared;
    }();
    return *started;
}

// False once exit has begun. Under the reaper's lock.
bool Post(Reaper& reaper, std::function<void()> item) {
    if (reaper.closed) return false;
    reaper.work.push_back(std::move(item));
    if (!reaper.thread.joinable()) reaper.thread = std::thread(Run);
    reaper.changed.notify_all();
    return true;
}

}  // namespace

void SessionReaper::Prepare() { Instance(); }

void SessionReaper::Delete(NSObject* session, bool ownThread) {
    if (!ownThread) {
        delete session;
        return;
    }
    auto& reaper = Instance();
    std::lock_guard lock(reaper.mutex);
    if (!Post(reaper, [session] { delete session; })) reaper.kept.push_back(session);
}

void SessionReaper::Adopt(std::thread thread) {
    auto& reaper = Instance();
    std::lock_guard lock(reaper.mutex);
    auto ending = std::make_shared<std::thread>(std::move(thread));
    if (!Post(reaper, [ending] { ending->join(); })) reaper.left.push_back(std::move(*ending));
}

void SessionReaper::InvalidationBegan() {
    auto& reaper = Instance();
    std::lock_guard lock(reaper.mutex);
    ++reaper.invalidating;
}

void SessionReaper::InvalidationFinished() {
    auto& reaper = Instance();
    std::lock_guard lock(reaper.mutex);
    --reaper.invalidating;
    reaper.changed.notify_all();
}

}  // namespace Platform::Foundation
