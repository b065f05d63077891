#pragma once

#include "platform/cfnetwork/ProxySettings.h"

#include <string>
#include <vector>

namespace Platform::CFNetwork {

// The desktop's proxy settings: GSettings schema "org.gnome.system.proxy" (with its children
// ".http" and ".https"), read through GIO from whatever backend the session uses.
class DesktopProxySettings {
public:
    DesktopProxySettings() = delete;

    // The keys this layer reads, as GSettings holds them.
    struct Values {
        std::string Mode;  // "none", "manual" or "auto"
        std::string HttpHost;
        int HttpPort = 0;
        std::string HttpsHost;
        int HttpsPort = 0;
        std::vector<std::string> IgnoreHosts;
        std::string AutoconfigUrl;
    };

    enum class Outcome {
        Read,
        NotInstalled,  // no such schema: the desktop configures nothing
        Unreadable,    // a schema of that name without the keys and types above
    };

    struct Reading {
        Outcome Result = Outcome::NotInstalled;
        Values Settings;  // when Read
    };

    // Looks the schemas up in GIO's default schema source (GSETTINGS_SCHEMA_DIR and the
    // XDG data folders; GIO reads those once per process) and reads the keys.
    static Reading Read();

    // "manual": a server for each of http and https whose host is set and whose port is in
    // 1..65535, ignore-hosts as exceptions. "auto": automatic configuration, with its URL
    // when one is set (none means the network's own discovery, which this layer does not
    // do), ignore-hosts as exceptions. "none", and any mode this layer does not know: nothing.
    static ProxySettings ToSettings(const Values& values);
};

}  // namespace Platform::CFNetwork
