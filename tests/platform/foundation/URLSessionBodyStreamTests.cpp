/*
 * Tests that an upload body given as an input stream reaches the server byte for byte. They also
 * check that a failing read ends the task with the stream's own error, that a blocked stream holds
 * up only its own task, and that a 307 redirect cannot send the stream a second time.
 * ScriptedBodyStream serves a fixed string a bounded number of bytes per read and records each
 * registration, scheduling, open and close call as an event, so the order of those calls can be
 * compared. Put builds a PUT request to the fixture's upload path that carries the stream. Each
 * test loads it, then compares the stored file and the events.
 */
#include "tests/platform/foundation/NginxSessionFixture.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURLError.h"
#include "platform/foundation/NSInputStream.h"
#include "platform/foundation/NSMutableURLRequest.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>

namespace Platform::Foundation::Testing {
namespace {

using namespace std::chrono_literals;

// A body the session reads through the stream methods a program overrides: a few bytes per
// read, optionally failing after some bytes or waiting before the first read.
class ScriptedBodyStream : public NSInputStream {
public:
    // perRead caps the bytes one read hands out. A 1'000'003-byte body at 70'000 per read takes 14
    // full reads and a 15th of 20'003 bytes, and every read after that returns 0.
    ScriptedBodyStream(std::string data, std::size_t perRead) : data_(std::move(data)), perRead_(perRead) {}

    // Byte offset at which reads start failing; npos means never. Reads are trimmed so that none
    // crosses it. With 10'000 per read and failAfter 50'000, five reads succeed and the sixth
    // returns -1.
    std::size_t failAfter = std::string::npos;
    std::shared_future<void> firstReadWaitsFor;

    void open() override {
        std::lock_guard lock(mutex_);
        status_ = NSStreamStatusOpen;
        events_.push_back("open");
    }
    void close() override {
        std::lock_guard lock(mutex_);
        status_ = NSStreamStatusClosed;
        events_.push_back("close");
    }
    long read(uint8_t* buffer, std::size_t maxLength) override {
        // Waits before taking the lock, so status and event queries from other threads are not
        // held up meanwhile. The check runs on every read, but once the future is ready the wait
        // returns at once.
        if (firstReadWaitsFor.valid()) firstReadWaitsFor.wait();
        std::lock_guard lock(mutex_);
        // From here on, every read fails and sets the error that streamError hands back, along
        // with the error status.
        if (at_ >= failAfter) {
            error_ = NSError::errorWithDomain("ScriptedBodyStream", 5, {{NSLocalizedDescriptionKey, "the source broke"}});
            status_ = NSStreamStatusError;
            return -1;
        }
        // The smallest of the caller's buffer, the per-read cap, what is left of the data and the
        // distance to failAfter. It is 0 once the data is used up.
        std::size_t n = std::min({maxLength, perRead_, data_.size() - at_, failAfter - at_});
        std::memcpy(buffer, data_.data() + at_, n);
        at_ += n;
        return static_cast<long>(n);
    }
    // Claims bytes even after the data is exhausted; the end shows only as a read of 0.
    bool hasBytesAvailable() override { return true; }
    NSStreamStatus streamStatus() override {
        std::lock_guard lock(mutex_);
        return status_;
    }
    std::shared_ptr<NSError> streamError() override {
        std::lock_guard lock(mutex_);
        return error_;
    }
    void scheduleInRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const CFRunLoopMode& mode) override {
        NSInputStream::scheduleInRunLoop(runLoop, mode);
        std::lock_guard lock(mutex_);
        // Records whether the base class's scheduling really put this stream on that run loop for
        // that mode.
        events_.push_back(runLoop->getCFRunLoop()->ContainsSource(this, mode) ? "scheduled" : "not scheduled");
    }
    void removeFromRunLoop(const std::shared_ptr<NSRunLoop>& runLoop, const CFRunLoopMode& mode) override {
        NSInputStream::removeFromRunLoop(runLoop, mode);
        std::lock_guard lock(mutex_);
        events_.push_back("unscheduled");
    }
    bool setCFClientFlags(CFOptionFlags flags, CFReadStreamClientCallBack callback, CFStreamClientContext* context) override {
        {
            std::lock_guard lock(mutex_);
            // A registration with flags, a callback and a context counts as a client, and one
            // missing any of them counts as letting go. EventsOnceLetGo waits for the latter.
            events_.push_back(context && callback && flags != 0 ? "client" : "no client");
        }
        changed_.notify_all();
        return true;
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events once the session has let go of the stream (it does so on a thread of its own,
    // after the body went out, not necessarily before the task's completion): waits 5 s at most.
    std::vector<std::string> EventsOnceLetGo() {
        std::unique_lock lock(mutex_);
        // After 5 s it returns whatever was recorded, even without the let-go, so the caller's
        // comparison shows what is missing.
        changed_.wait_for(lock, 5s, [&] { return !events_.empty() && events_.back() == "no client"; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::string data_;
    const std::size_t perRead_;
    std::size_t at_ = 0;                             // guarded by mutex_
    NSStreamStatus status_ = NSStreamStatusNotOpen;  // guarded by mutex_
    std::shared_ptr<NSError> error_;                 // guarded by mutex_
    std::vector<std::string> events_;                // guarded by mutex_
};

std::string Body(std::size_t size) {
    std::string body(size, '\0');
    // Steps of 7 through the alphabet give a, h, o, v, c, ... and repeat only every 26 bytes, so a
    // dropped or shifted byte changes the content.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7) % 26);
    return body;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UrlSessionBodyStream : public NginxSessionFixture {
protected:
    std::shared_ptr<NSMutableURLRequest> Put(const std::string& name, std::shared_ptr<NSInputStream> stream) {
        // The file lands under the server's upload path under this name, where the tests read it
        // back through Uploaded.
        auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(nginx_->Url("/upload/" + name)));
        request->setHTTPMethod("PUT");
        request->setHTTPBodyStream(std::move(stream));
        return request;
    }
};

class BodyLengths : public UrlSessionBodyStream, public ::testing::WithParamInterface<bool> {};

TEST_P(BodyLengths, ArriveIntactWithOrWithoutALength) {
    // HTTP/1.1, where a body without a length goes chunked.
    auto options = DefaultOptions();
    options.Http2 = false;
    Restart(options);
    std::string body = Body(1'000'003);
    auto stream = std::make_shared<ScriptedBodyStream>(body, 70'000);
    auto request = Put("file.bin", stream);
    // With true the length is declared up front. With false the body has no length and goes
    // chunked.
    if (GetParam()) request->setValue(std::to_string(body.size()), "Content-Length");

    auto outcome = Load(session_, *delegate_, request);

    ASSERT_EQ(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Response->statusCode(), 201);
    EXPECT_EQ(ReadFile(nginx_->Uploaded("file.bin")), body);
    // Registered as client, scheduled, opened, read, then closed and let go.
    EXPECT_EQ(stream->EventsOnceLetGo(),
              (std::vector<std::string>{"client", "scheduled", "open", "close", "unscheduled", "no client"}));
}

// Names the two instances after the way the body is framed.
INSTANTIATE_TEST_SUITE_P(WithLength, BodyLengths, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ContentLength" : "Chunked"; });

TEST_F(UrlSessionBodyStream, AFailingReadFailsTheTaskWithTheStreamsError) {
    auto stream = std::make_shared<ScriptedBodyStream>(Body(300'000), 10'000);
    stream->failAfter = 50'000;
    auto request = Put("broken.bin", stream);

    auto outcome = Load(session_, *delegate_, request);

    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Error->domain(), "ScriptedBodyStream");
    EXPECT_EQ(outcome.Code(), 5);
    EXPECT_EQ(outcome.Error->localizedDescription(), "the source broke");
    // The failing URL is added to the stream's own error, whose domain, code and description stay
    // as the stream set them.
    EXPECT_EQ(outcome.Error->stringForKey(NSURLErrorFailingURLStringErrorKey), nginx_->Url("/upload/broken.bin"));
    // The stream may be closed after the task's completion, so the events are read only once it
    // has been let go.
    auto events = stream->EventsOnceLetGo();
    EXPECT_NE(std::find(events.begin(), events.end(), "close"), events.end());
}

TEST_F(UrlSessionBodyStream, AStreamThatBlocksHoldsUpOnlyItsOwnTask) {
    std::promise<void> release;
    auto stream = std::make_shared<ScriptedBodyStream>(Body(1000), 1000);
    stream->firstReadWaitsFor = release.get_future().share();
    auto slow = session_->dataTaskWithRequest(Put("late.bin", stream));
    slow->resume();

    // This load runs and finishes while the slow task's first read is still blocked on the
    // promise.
    auto other = Load(session_, *delegate_, Get(nginx_->Url("/method")));
    // Taken before the release, so it shows the slow task's state while its read was blocked.
    bool slowStillRunning = slow->state() == NSURLSessionTaskStateRunning;
    release.set_value();
    ASSERT_TRUE(delegate_->WaitFor(slow->taskIdentifier()));

    EXPECT_EQ(other.Body, "GET");
    EXPECT_TRUE(slowStillRunning);
    EXPECT_EQ(delegate_->OutcomeOf(slow->taskIdentifier()).Error, nullptr);
    EXPECT_EQ(ReadFile(nginx_->Uploaded("late.bin")), Body(1000));
}

// A 307 asks for the same method and body at the new location. The stream was already read for the
// first hop, so the task is expected to fail as exhausted rather than send anything again.
TEST_F(UrlSessionBodyStream, ARedirectThatMustSendTheStreamAgainFailsAsExhausted) {
    auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(nginx_->Url("/redirect/307")));
    request->setHTTPMethod("POST");
    request->setHTTPBodyStream(std::make_shared<ScriptedBodyStream>("abc", 3));
    auto outcome = Load(session_, *delegate_, request);
    ASSERT_NE(outcome.Error, nullptr);
    EXPECT_EQ(outcome.Code(), NSURLErrorRequestBodyStreamExhausted);
}

}  // namespace
}  // namespace Platform::Foundation::Testing
