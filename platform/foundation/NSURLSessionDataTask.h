#pragma once

#include "platform/foundation/NSURLSessionTask.h"

namespace Platform::Foundation {

// A task that hands its body to the delegate as it arrives, chunk by chunk.
class NSURLSessionDataTask : public NSURLSessionTask {
public:
    using NSURLSessionTask::NSURLSessionTask;
};

}  // namespace Platform::Foundation
