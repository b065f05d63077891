// session_exit_probe WAY: lets a session end in that way and returns from main at once.
//   released-during-its-task:    the program lets go of the session while its task runs and
//                                waits for the task's end: the task's last delegate call, on the
//                                session's own queue, holds the last reference.
//   invalidated-during-its-task: the program invalidates the session while its task runs, lets
//                                go of it and leaves at once.
// Prints "ended". The task fails (the server drops it), so the layer builds an error too.
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "tests/platform/foundation/RecordingDelegate.h"
#include "tests/support/TestHttpServer.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace Platform::Foundation;
    using Quillnote::Testing::TestResponse;
    if (argc != 2) return 2;
    const std::string way = argv[1];
    if (way != "released-during-its-task" && way != "invalidated-during-its-task") return 2;

    Quillnote::Testing::TestHttpServer server;
    auto dropped = TestResponse::Ok(std::string(100000, 'd'));
    dropped.WriteSize = 1000;
    dropped.DropAfter = 3000;
    dropped.BytesPerSecond = 50000;  // a piece every 20 ms
    server.Route("/drop", dropped);

    auto delegate = std::make_shared<Testing::RecordingDelegate>();
    auto session = NSURLSession::sessionWithConfiguration(NSURLSessionConfiguration::ephemeralSessionConfiguration(), delegate);
    auto task = session->dataTaskWithRequest(Testing::Get(server.Url("/drop")));
    unsigned long identifier = task->taskIdentifier();
    task->resume();
    if (!delegate->WaitForCall(identifier, "data")) return 3;
    if (way == "invalidated-during-its-task") session->invalidateAndCancel();
    task.reset();
    session.reset();
    if (way == "released-during-its-task" && !delegate->WaitFor(identifier)) return 3;
    std::cout << "ended" << std::endl;
    return 0;
}
