/*
 * Sets up a throwaway nginx for HTTPS tests. The constructor lays out a private folder with a web
 * root, an upload folder, temp folders, the PEM files and a password file. It then writes a
 * configuration whose paths all point into that folder and starts nginx through PeerProcess, which
 * returns once the TLS port accepts connections. Ports come from TestHttpServer::UnusedPort, and
 * the URL helpers only format them. Files added with AddFile land in the same root the running
 * server serves. The destructor stops the process before the folder goes away.
 */
#include "tests/support/NginxServer.h"

#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestHttpServer.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace Quillnote::Testing {

namespace {
// Throws when the stream reports a failure after the write, such as a folder that could not be
// opened, so setup stops instead of starting nginx with a missing file.
void Write(const std::filesystem::path& file, const std::string& contents) {
    std::ofstream out(file, std::ios::binary);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Replaces the permissions with read, write and search for everyone, so workers running as nobody
// when the test is root can store uploads and request bodies here.
void OpenToAll(const std::filesystem::path& folder) {
    std::filesystem::permissions(folder, std::filesystem::perms::all);
}
}  // namespace

// One authority both signs the server certificate and is trusted for client certificates, so a
// client holding a certificate from it passes ssl_verify_client.
NginxServer::Options NginxServer::Options::IssuedBy(const TestCertificateAuthority& authority) {
    auto issued = authority.Issue({"localhost"}, {"127.0.0.1"});
    Options options;
    options.CertificatePem = issued.ChainPem;
    options.PrivateKeyPem = issued.PrivateKeyPem;
    options.ClientAuthorityPem = authority.CertificatePem();
    return options;
}

// folder_ can be built from home_ because home_ is declared first, and members are constructed in
// declaration order.
NginxServer::NginxServer(Options options) : folder_(home_.Path()) {
    // The tree must be readable by nobody, whom the user line below makes the workers run as under
    // root.
    home_.LetEveryoneRead();
    auto www = folder_ / "www";
    std::filesystem::create_directories(www / "basic");
    std::filesystem::create_directories(www / "upload");
    std::filesystem::create_directories(folder_ / "temp");
    OpenToAll(www / "upload");
    OpenToAll(folder_ / "temp");
    Write(folder_ / "server.pem", options.CertificatePem);
    Write(folder_ / "server-key.pem", options.PrivateKeyPem);
    Write(folder_ / "clients.pem", options.ClientAuthorityPem);
    // nginx reads {PLAIN} passwords as they are.
    Write(folder_ / "htpasswd", "quill:{PLAIN}note\n");
    // Read-only for all, since the workers may run as nobody and must still read the passwords.
    std::filesystem::permissions(folder_ / "htpasswd", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);

    // The TLS port is always chosen; plainPort_ stays 0 unless asked for, and both the
    // configuration and PlainUrl test for that zero.
    port_ = TestHttpServer::UnusedPort();
    if (options.PlainHttp) plainPort_ = TestHttpServer::UnusedPort();
    std::string f = folder_.string();
    std::string temp = f + "/temp";
    // The user line is added only when running as root, otherwise workers keep the caller's user;
    // daemon off keeps nginx in the foreground, so the pid PeerProcess holds is the master it
    // later signals. The client certificate is optional, so /client-certificate still answers 200
    // without one and reports the verify result in its body.
    std::string config =
        std::string(geteuid() == 0 ? "user nobody nogroup;\n" : "") +
        "daemon off;\n"
        "worker_processes 1;\n"
        "pid " + f + "/nginx.pid;\n"
        "error_log " + f + "/error.log warn;\n"
        "events { worker_connections 256; }\n"
        "http {\n"
        "  access_log off;\n"
        "  default_type application/octet-stream;\n"
        "  types { text/plain txt; }\n"
        "  client_body_temp_path " + temp + "/body;\n"
        "  proxy_temp_path " + temp + "/proxy;\n"
        "  fastcgi_temp_path " + temp + "/fastcgi;\n"
        "  uwsgi_temp_path " + temp + "/uwsgi;\n"
        "  scgi_temp_path " + temp + "/scgi;\n"
        "  gzip on; gzip_types text/plain; gzip_min_length 1;\n"
        "  keepalive_requests 100000;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(port_) + " ssl" + (options.Http2 ? " http2" : "") + ";\n" +
        (plainPort_ != 0 ? "    listen 127.0.0.1:" + std::to_string(plainPort_) + ";\n" : std::string()) +
        "    ssl_certificate " + f + "/server.pem;\n"
        "    ssl_certificate_key " + f + "/server-key.pem;\n" +
        (options.ClientAuthorityPem.empty() ? std::string()
                                            : "    ssl_client_certificate " + f + "/clients.pem;\n"
                                              "    ssl_verify_client optional;\n") +
        "    root " + f + "/www;\n"
        "    location = /redirect/301 { return 301 /method; }\n"
        "    location = /redirect/302 { return 302 /method; }\n"
        "    location = /redirect/303 { return 303 /method; }\n"
        "    location = /redirect/307 { return 307 /method; }\n"
        "    location = /redirect/308 { return 308 /method; }\n"
        "    location = /loop { return 302 /loop; }\n"
        "    location = /method { return 200 $request_method; }\n"
        "    location = /protocol { return 200 $server_protocol; }\n"
        "    location /basic/ { auth_basic \"Quillnote Test\"; auth_basic_user_file " + f + "/htpasswd; }\n"
        "    location = /cookies {\n"
        "      add_header Set-Cookie \"plain=1\";\n"
        "      add_header Set-Cookie \"aged=2; Path=/; Max-Age=3600; Discard; HttpOnly\";\n"
        "      add_header Set-Cookie \"secure=3; Path=/; Secure; Comment=kept\";\n"
        "      add_header Set-Cookie \"elsewhere=4; Path=/other\";\n"
        "      return 200 ok;\n"
        "    }\n"
        "    location = /echo-cookie { return 200 \"$http_cookie\"; }\n"
        "    location = /client-certificate { return 200 \"$ssl_client_verify $ssl_client_s_dn\"; }\n"
        "    location = /compress { add_header Content-Encoding compress; return 200 \"not really compressed\"; }\n"
        "    location /upload/ { dav_methods PUT; client_max_body_size 0; create_full_put_path off; }\n"
        "  }\n"
        "}\n";
    // Written before the start because nginx reads it at launch; -e sends startup errors to the
    // folder's error.log rather than a system path.
    Write(folder_ / "nginx.conf", config);
    // Start waits only for port_; the plain listener belongs to the same server block.
    process_.Start({"nginx", "-p", f, "-c", f + "/nginx.conf", "-e", f + "/error.log"}, folder_ / "output.log", port_);
}

// Stops nginx before the members, and with them its folder, are destroyed.
NginxServer::~NginxServer() { process_.Stop(); }

std::string NginxServer::Url(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
}

// Calling this without Options::PlainHttp is a test bug, hence logic_error.
std::string NginxServer::PlainUrl(const std::string& path) const {
    if (plainPort_ == 0) throw std::logic_error("nginx was started without plain HTTP");
    return "http://127.0.0.1:" + std::to_string(plainPort_) + path;
}

// name may hold slashes and missing folders are created, so AddFile("basic/a.txt", ...) puts a
// file behind Basic authentication.
void NginxServer::AddFile(const std::string& name, const std::string& contents) {
    auto file = folder_ / "www" / name;
    std::filesystem::create_directories(file.parent_path());
    Write(file, contents);
}

}  // namespace Quillnote::Testing
