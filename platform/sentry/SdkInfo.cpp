#include "platform/sentry/SdkInfo.h"

#include <boost/version.hpp>
#include <curl/curlver.h>
#include <glib.h>
#include <zlib.h>

namespace Platform::Sentry {

namespace {
std::string Dotted(unsigned major, unsigned minor, unsigned patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}
}  // namespace

nlohmann::ordered_json SdkInfo::EventSdk() {
    const std::string boost = Dotted(BOOST_VERSION / 100000, BOOST_VERSION / 100 % 1000, BOOST_VERSION % 100);
    nlohmann::ordered_json packages = nlohmann::ordered_json::array({
        {{"name", "deb:libboost-stacktrace-dev"}, {"version", boost}},
        {{"name", "deb:libboost-url-dev"}, {"version", boost}},
        {{"name", "deb:libcurl4-openssl-dev"}, {"version", LIBCURL_VERSION}},
        {{"name", "deb:zlib1g-dev"}, {"version", ZLIB_VERSION}},
        {{"name", "deb:nlohmann-json3-dev"},
         {"version", Dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH)}},
        {{"name", "deb:libglib2.0-dev"}, {"version", Dotted(GLIB_MAJOR_VERSION, GLIB_MINOR_VERSION, GLIB_MICRO_VERSION)}},
    });
    return {{"name", Name}, {"version", Version}, {"packages", std::move(packages)}};
}

}  // namespace Platform::Sentry
