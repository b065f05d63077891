#pragma once

#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpResponseMessage.h"
#include "platform/runtime/CancellationToken.h"
#include "platform/runtime/Task.h"

#include <memory>

namespace Platform::Http {

// What carries a request to a server and brings the response back. SendAsync may be called
// from several threads at once; the token cancels the request. Dispose ends what the handler
// owns (requests in flight included); a later SendAsync fails with ObjectDisposedException.
class HttpMessageHandler {
public:
    virtual ~HttpMessageHandler() = default;

    virtual Runtime::Task<std::shared_ptr<HttpResponseMessage>> SendAsync(std::shared_ptr<HttpRequestMessage> request,
                                                                          Runtime::CancellationToken token) = 0;
    virtual void Dispose() = 0;
};

}  // namespace Platform::Http
