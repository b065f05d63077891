/*
 * Sends one HEAD request to a URI through a handler from the caller's stack and turns its outcome
 * into one text line for NetworkProbe::Record. Head gives Record a closure that calls SendHead.
 * SendHead builds the client, the request and a cancellation source that fires on the bound or
 * after the request time-out, then continues on the send task. On either path, everything
 * HeadRequest holds is disposed before the response summary or the failure text is returned. The
 * HeadRequest sits in a shared_ptr captured by the continuation, so its parts outlive SendHead's
 * return.
 */
#include "Quillnote.Html.Mac.Installer/diagnostics/NetworkProbe.h"

#include "platform/http/HttpClient.h"
#include "platform/http/HttpMethod.h"
#include "platform/http/HttpRequestMessage.h"
#include "platform/http/HttpResponseMessage.h"
#include "platform/runtime/CancellationTokenSource.h"
#include "platform/runtime/Stopwatch.h"

namespace Quillnote::Html::Mac {

using namespace Platform::Runtime;
using namespace Platform::Http;

namespace {

// What one HEAD request made, released in this order once it has an outcome.
struct HeadRequest {
    Stopwatch Clock;
    std::shared_ptr<HttpClient> Client;
    std::shared_ptr<HttpRequestMessage> Request;
    std::unique_ptr<CancellationTokenSource> Linked;
    std::shared_ptr<HttpResponseMessage> Response;

    // Releases members in the reverse of the order SendHead creates them; the null checks cover a
    // failure partway through construction, where the later members were never set.
    void Dispose() {
        if (Response) Response->Dispose();
        if (Linked) Linked->Dispose();
        if (Request) Request->Dispose();
        if (Client) Client->Dispose();
    }
};

// "200 in 85 ms, http/1.1, x-cache HIT"
std::string ResponseText(const HttpResponseMessage& response, TimeSpan elapsed) {
    std::string text = std::to_string(response.StatusCode()) + " in " + NetworkProbe::Ms(elapsed) + ", http/" +
                       response.Version().ToString();
    // A header the response lacks is skipped; several values of one header are joined by commas
    // without spaces, so values "a" and "b" give ", name a,b".
    for (std::string_view name : NetworkProbe::RecordedHeaders) {
        std::vector<std::string> values;
        if (!response.Headers().TryGetValues(std::string(name), values)) continue;
        text += ", " + std::string(name) + " ";
        for (std::size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ",") + values[i];
    }
    return text;
}

std::string FailureText(HeadRequest& request, const std::exception_ptr& error, const CancellationToken& bound,
                        TimeSpan requestTimeout) {
    // Tested as the error is caught: a cancellation before the bound is the request's own time-out.
    bool timedOut = Errors::Is<OperationCanceledException>(error) && !bound.IsCancellationRequested();
    // Disposal runs before the failure text is built, and the clock is read afterwards, so the
    // reported time includes the disposal.
    request.Dispose();
    // A time-out reports the configured limit, not the measured time.
    if (timedOut) return "no answer within " + NetworkProbe::Ms(requestTimeout);
    return NetworkProbe::Describe(error, bound) + " after " + NetworkProbe::Ms(request.Clock.Elapsed());
}

Task<std::string> SendHead(const NetworkProbe::HandlerFactory& factory, const Uri& uri, const CancellationToken& bound,
                           TimeSpan requestTimeout) {
    auto request = std::make_shared<HeadRequest>();
    Task<std::shared_ptr<HttpResponseMessage>> sent;
    try {
        // The factory is called once per request, so each HEAD gets its own handler.
        request->Client = std::make_shared<HttpClient>(factory(), true);
        // The request time-out and the bound are the only limits.
        request->Client->SetTimeout(TimeSpan::Infinite);
        request->Request = std::make_shared<HttpRequestMessage>(HttpMethod::Head(), uri);
        // The linked source cancels when the bound does or when the timer below fires; FailureText
        // tells the two apart by checking whether the bound itself was cancelled.
        request->Linked = CancellationTokenSource::CreateLinked({bound});
        request->Linked->CancelAfter(requestTimeout);
        sent = request->Client->SendAsync(request->Request, HttpCompletionOption::ResponseContentRead,
                                          request->Linked->Token());
    } catch (...) {
        // A throw while building the client or request becomes a completed task holding the
        // failure text, so the caller gets a text rather than an exception.
        return Task<std::string>::FromResult(FailureText(*request, std::current_exception(), bound, requestTimeout));
    }
    // Capturing request keeps every part alive until the send completes; done.Get() rethrows the
    // send's error into the catch below.
    return sent.ContinueWith([request, bound, requestTimeout](Task<std::shared_ptr<HttpResponseMessage>> done) {
        try {
            request->Response = done.Get();
            std::string text = ResponseText(*request->Response, request->Clock.Elapsed());
            request->Dispose();
            return text;
        } catch (...) {
            return FailureText(*request, std::current_exception(), bound, requestTimeout);
        }
    });
}

}  // namespace

// The line is labelled "head <host> via <stack name>"; RequestTimeout() is read now and captured
// by value with the factory, URI and bound.
Task<void> NetworkProbe::Head(std::shared_ptr<Section> section, std::int32_t line, const Stack& stack, const Uri& uri,
                              CancellationToken bound) const {
    return Record(std::move(section), line, "head " + uri.Host() + " via " + stack.Name,
                  [factory = stack.Factory, uri, bound, requestTimeout = RequestTimeout()] {
                      return SendHead(factory, uri, bound, requestTimeout);
                  });
}

}  // namespace Quillnote::Html::Mac
