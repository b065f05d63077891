#pragma once

#include "tests/support/PeerProcess.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <map>
#include <string>

namespace Quillnote::Testing {

class TestCertificateAuthority;

// Debian's nginx on 127.0.0.1 with an ephemeral port, configured by the test: TLS with a
// certificate for 127.0.0.1 and "localhost" from the caller's authority, HTTP/2 offered
// through ALPN (HTTP/1.1 otherwise), gzip, the redirects and the Basic-authentication and
// client-certificate locations below, files from a folder of its own. Runs as nobody when
// the test runs as root. Ended by the destructor.
//
// Locations:
//   /<file>                   files written with AddFile (gzip for text/plain bodies)
//   /redirect/<code>          <code> (301, 302, 303, 307, 308) to /method
//   /loop                     302 to /loop
//   /method                   200, the request method as the body
//   /protocol                 200, "HTTP/2.0" or "HTTP/1.1"
//   /basic/<file>             Basic authentication, user "quill", password "note"
//   /cookies                  Set-Cookie lines (see the configuration), body "ok"
//   /echo-cookie              200, the Cookie header as the body
//   /client-certificate       200, "<verify result> <subject>" of the client's certificate
//   /compress                 200 with Content-Encoding "compress"
//   /upload/<name>            PUT stores the body as the file uploads/<name>
class NginxServer {
public:
    struct Options {
        std::string CertificatePem;  // chain, server first
        std::string PrivateKeyPem;
        std::string ClientAuthorityPem;  // authorities for client certificates
        bool Http2 = true;
        // The same locations also over plain HTTP/1.1, on a port of their own (PlainUrl).
        bool PlainHttp = false;

        // A certificate for 127.0.0.1 and "localhost" issued by the authority, which also
        // vouches for the clients' certificates.
        static Options IssuedBy(const TestCertificateAuthority& authority);
    };

    explicit NginxServer(Options options);
    ~NginxServer();

    int Port() const { return port_; }
    // "https://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const;
    // "http://127.0.0.1:<plain port>" + path; only with Options::PlainHttp.
    std::string PlainUrl(const std::string& path) const;
    void AddFile(const std::string& name, const std::string& contents);
    std::filesystem::path Uploaded(const std::string& name) const { return folder_ / "www" / "upload" / name; }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    TempFolder home_;
    std::filesystem::path folder_;
    int port_ = 0;
    int plainPort_ = 0;  // 0 without Options::PlainHttp
    PeerProcess process_;
};

}  // namespace Quillnote::Testing
