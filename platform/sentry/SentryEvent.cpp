#include "platform/sentry/SentryEvent.h"

#include "platform/sentry/DebugImages.h"
#include "platform/sentry/ExceptionChain.h"
#include "platform/sentry/Iso8601.h"
#include "platform/sentry/NativeContexts.h"
#include "platform/sentry/SdkInfo.h"

namespace Platform::Sentry {

namespace {
nlohmann::ordered_json Pairs(const std::vector<std::pair<std::string, std::string>>& entries) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : entries) object[key] = value;
    return object;
}
}  // namespace

nlohmann::ordered_json SentryEvent::ToJson(bool nameFrames) const {
    nlohmann::ordered_json event;
    event["event_id"] = EventId;
    event["timestamp"] = Iso8601::Format(Timestamp);
    event["platform"] = "native";
    event["level"] = ToString(Level);
    if (Message) event["message"] = {{"formatted", *Message}};
    if (Error) {
        event["exception"] = {{"values", ExceptionChain::Values(Error, nameFrames)}};
        // The binaries the frames' addresses lie in, for symbolication on the server.
        event["debug_meta"] = {{"images", DebugImages::List()}};
    }
    if (!Release.empty()) event["release"] = Release;
    if (!Environment.empty()) event["environment"] = Environment;
    if (ServerName) event["server_name"] = *ServerName;
    event["sdk"] = SdkInfo::EventSdk();

    if (!EventScope.Tags().empty()) event["tags"] = Pairs(EventScope.Tags());
    if (!EventScope.Extras().empty()) event["extra"] = Pairs(EventScope.Extras());

    nlohmann::ordered_json contexts = {
        {"os", NativeContexts::Os()}, {"device", NativeContexts::Device()}, {"app", NativeContexts::App()}};
    for (const auto& [name, entries] : EventScope.Contexts()) {
        nlohmann::ordered_json context = nlohmann::ordered_json::object();
        for (const auto& [key, value] : entries) context[key] = value ? nlohmann::ordered_json(*value) : nullptr;
        contexts[name] = std::move(context);
    }
    event["contexts"] = std::move(contexts);

    if (!EventScope.Breadcrumbs().empty()) {
        nlohmann::ordered_json values = nlohmann::ordered_json::array();
        for (const Breadcrumb& breadcrumb : EventScope.Breadcrumbs()) {
            nlohmann::ordered_json entry;
            entry["timestamp"] = Iso8601::Format(breadcrumb.Timestamp);
            entry["message"] = breadcrumb.Message;
            if (!breadcrumb.Category.empty()) entry["category"] = breadcrumb.Category;
            entry["level"] = ToString(breadcrumb.Level);
            values.push_back(std::move(entry));
        }
        event["breadcrumbs"] = {{"values", std::move(values)}};
    }
    return event;
}

}  // namespace Platform::Sentry
