/*
 * Reads the GNOME proxy settings through GIO and maps them onto ProxySettings. Read looks up the
 * main schema and its ".http" and ".https" children in the default schema source. It uses Readable
 * to check that each has every key it will ask for, with the expected type, and only then opens
 * them and copies the keys into Values. ToSettings is a separate step with no GIO calls, turning
 * Values into ProxySettings by mode. The unique_ptr deleters release the schemas and settings
 * objects on every return path.
 */
#include "platform/cfnetwork/DesktopProxySettings.h"

#include "platform/runtime/ScopeExit.h"

#include <gio/gio.h>

#include <memory>

namespace Platform::CFNetwork {

namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

struct ObjectUnref {
    void operator()(GSettings* settings) const { g_object_unref(settings); }
};
using SettingsPtr = std::unique_ptr<GSettings, ObjectUnref>;

struct Key {
    const char* Name;
    const GVariantType* Type;
};

// TRUE makes the lookup search the parent schema sources too; a schema found nowhere gives a null
// pointer.
SchemaPtr Lookup(GSettingsSchemaSource* source, const std::string& id) {
    return SchemaPtr(g_settings_schema_source_lookup(source, id.c_str(), TRUE));
}

// Whether the schema can be opened at its own path and holds every key with the expected type
// (GSettings aborts the process when asked for a missing key).
bool Readable(const SchemaPtr& schema, std::initializer_list<Key> keys) {
    // A schema without a path is relocatable, and g_settings_new_full with a null path would
    // refuse it, so it counts as unreadable.
    if (!schema || g_settings_schema_get_path(schema.get()) == nullptr) return false;
    for (const Key& key : keys) {
        if (!g_settings_schema_has_key(schema.get(), key.Name)) return false;
        GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema.get(), key.Name);
        bool typed = g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey), key.Type);
        g_settings_schema_key_unref(schemaKey);
        if (!typed) return false;
    }
    return true;
}

// The null backend and null path mean the default backend and the schema's own path, which
// Readable has checked exists.
SettingsPtr Open(const SchemaPtr& schema) { return SettingsPtr(g_settings_new_full(schema.get(), nullptr, nullptr)); }

std::string Text(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    // The returned std::string is built from value before the release runs, so the copy is made
    // while the memory is still allocated.
    Runtime::ScopeExit release([&] { g_free(value); });
    return value ? value : "";
}

std::vector<std::string> Texts(GSettings* settings, const char* key) {
    gchar** values = g_settings_get_strv(settings, key);
    Runtime::ScopeExit release([&] { g_strfreev(values); });
    std::vector<std::string> result;
    // A null array or the terminating null pointer ends the copy.
    for (gchar** value = values; value && *value; ++value) result.emplace_back(*value);
    return result;
}

// A host that is empty or a port outside 1..65535 gives a default Server instead of an enabled
// one.
ProxySettings::Server Server(const std::string& host, int port) {
    if (host.empty() || port < 1 || port > 65535) return {};
    return ProxySettings::Server{true, host, port};
}

}  // namespace

DesktopProxySettings::Reading DesktopProxySettings::Read() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // not ours to release
    // No schema source, or no main schema, returns the Reading's default, NotInstalled.
    if (!source) return {};
    const std::string id = kProxySchema;
    auto proxy = Lookup(source, id);
    if (!proxy) return {};

    Reading reading;
    // From here on the main schema exists, so any failure is Unreadable, not NotInstalled.
    reading.Result = Outcome::Unreadable;
    const std::initializer_list<Key> serverKeys{{"host", G_VARIANT_TYPE_STRING}, {"port", G_VARIANT_TYPE_INT32}};
    auto http = Lookup(source, id + ".http");
    auto https = Lookup(source, id + ".https");
    // A missing child schema also makes Readable false, so a partly installed schema reads as
    // Unreadable.
    if (!Readable(proxy, {{"mode", G_VARIANT_TYPE_STRING},
                          {"ignore-hosts", G_VARIANT_TYPE_STRING_ARRAY},
                          {"autoconfig-url", G_VARIANT_TYPE_STRING}}) ||
        !Readable(http, serverKeys) || !Readable(https, serverKeys))
        return reading;

    auto proxySettings = Open(proxy);
    auto httpSettings = Open(http);
    auto httpsSettings = Open(https);
    Values& values = reading.Settings;
    values.Mode = Text(proxySettings.get(), "mode");
    values.IgnoreHosts = Texts(proxySettings.get(), "ignore-hosts");
    values.AutoconfigUrl = Text(proxySettings.get(), "autoconfig-url");
    values.HttpHost = Text(httpSettings.get(), "host");
    // Ports are read as the int32 that Readable checked; their range is left to ToSettings.
    values.HttpPort = g_settings_get_int(httpSettings.get(), "port");
    values.HttpsHost = Text(httpsSettings.get(), "host");
    values.HttpsPort = g_settings_get_int(httpsSettings.get(), "port");
    reading.Result = Outcome::Read;
    return reading;
}

ProxySettings DesktopProxySettings::ToSettings(const Values& values) {
    ProxySettings settings;
    // Only "manual" and "auto" carry ignore-hosts into exceptions. A manual host "proxy" with port
    // 0 leaves that server default, while the exceptions are still copied.
    if (values.Mode == "manual") {
        settings.Http = Server(values.HttpHost, values.HttpPort);
        settings.Https = Server(values.HttpsHost, values.HttpsPort);
    } else if (values.Mode == "auto") {
        settings.AutoConfigEnabled = true;
        settings.AutoConfigUrl = values.AutoconfigUrl;
    } else {
        // Any other mode returns before the exceptions are copied, so "none" keeps no exceptions.
        return settings;
    }
    settings.Exceptions = values.IgnoreHosts;
    return settings;
}

}  // namespace Platform::CFNetwork
