// url_error_probe URL: loads the URL with a session and prints "<domain> <code>" of the
// task's error ("none 0" on success). Tests run it in a network namespace of its own, where
// nothing can be reached.
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSURLSessionConfiguration.h"
#include "tests/platform/foundation/RecordingDelegate.h"

#include <iostream>

int main(int argc, char** argv) {
    using namespace Platform::Foundation;
    if (argc != 2) return 2;
    auto delegate = std::make_shared<Testing::RecordingDelegate>();
    auto configuration = NSURLSessionConfiguration::ephemeralSessionConfiguration();
    configuration->setTimeoutIntervalForRequest(10);
    auto session = NSURLSession::sessionWithConfiguration(configuration, delegate);
    auto outcome = Testing::Load(session, *delegate, Testing::Get(argv[1]));
    session->invalidateAndCancel();
    if (outcome.Error) {
        std::cout << outcome.Error->domain() << " " << outcome.Error->code() << std::endl;
    } else {
        std::cout << "none 0" << std::endl;
    }
    return 0;
}
