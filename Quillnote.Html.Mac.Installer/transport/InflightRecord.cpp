/*
 * Builds a record with a new DataTaskStream of its own, plus the caller's token and request.
 */
#include "Quillnote.Html.Mac.Installer/transport/InflightRecord.h"

#include "Quillnote.Html.Mac.Installer/transport/DataTaskStream.h"

namespace Quillnote::Html::Mac {

// CurrentUrl can start as a copy of RequestUrl because RequestUrl is declared first and so is
// already initialized.
InflightRecord::InflightRecord(std::optional<std::string> requestUrl,
                               Platform::Runtime::CancellationToken callerToken,
                               std::shared_ptr<Platform::Http::HttpRequestMessage> request)
    : RequestUrl(std::move(requestUrl)),
      CurrentUrl(RequestUrl),
      Request(std::move(request)),
      CallerToken(std::move(callerToken)),
      stream_(std::make_shared<DataTaskStream>()) {}

}  // namespace Quillnote::Html::Mac
