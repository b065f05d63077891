/*
 * Tests the fake internet that SandboxFixture provides. Shell scripts run through InSandbox call
 * curl against the fake hosts and leave their results under state_/out. The C++ side then compares
 * those files, the request log and the stored envelopes with what was expected. Answers come from
 * files placed under files_ and are shaped by a per-host JSON script. That script is given to
 * WriteConfig or moved into place as config.json. The tests cover TLS, injected faults, rereading
 * the script, and posts compressed with ContentEncoder.
 */
#include "tests/support/ContentEncoder.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace Quillnote::Testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string PackagePath = "/Quillnote.Html.Mac2/Live/Quillnote.Html.Mac.qnpkg";
const std::string ControlPage = "<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>";
const std::string EnvelopeUrl = "https://o1000001.ingest.sentry.io/api/4507000000000001/envelope/";

// Deterministic filler, so truncated or swapped bodies show in comparisons: byte i is seed plus
// (i*7 mod 251), for example seed 'a' gives 'a', 'h', 'o' for the first three bytes.
std::string Bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
    return bytes;
}

class FakeInternetTest : public SandboxFixture {
protected:
    // Reads a file that the sandboxed script left in state_/out.
    std::string Out(const std::string& name) const { return ReadFile(state_ / "out" / name); }
};

TEST_F(FakeInternetTest, EveryHostAnswersWithACertificateCurlTrusts) {
    const auto primary = Bytes(5000, 'a');
    const auto fallback = Bytes(3000, 'z');
    // substr(1) drops the leading slash; an absolute right-hand side would replace files_ instead
    // of being joined under it.
    WriteFile(files_ / PackagePath.substr(1), primary);
    // A host's own folder wins over the shared one.
    WriteFile(files_ / "quillnote.azureedge.net" / PackagePath.substr(1), fallback);

    auto run = InSandbox(R"SH(
        out=$SANDBOX_STATE/out; mkdir -p "$out"
        P=)SH" + PackagePath + R"SH(
        for v in 1.2 1.3; do
          curl -sS --tlsv$v --tls-max $v -o "$out/primary-$v" https://download.quillnote.com$P
        done
        curl -sS -o "$out/fallback" https://quillnote.azureedge.net$P
        curl -sS -o "$out/control" https://captive.apple.com/library/test/success.html
        curl -sS -o "$out/ingest" --data-binary '{}' )SH" + EnvelopeUrl + R"SH(
        curl -sS -o "$out/plain" http://captive.apple.com/library/test/success.html
        # Each certificate names its own host only.
        curl -sS -o /dev/null --resolve download.quillnote.com:443:127.0.0.3 https://download.quillnote.com$P
        echo $? > "$out/mismatch"
    )SH");

    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Out("primary-1.2"), primary);
    EXPECT_EQ(Out("primary-1.3"), primary);
    EXPECT_EQ(Out("fallback"), fallback);
    EXPECT_EQ(Out("control"), ControlPage);
    // The envelope endpoint answers with a JSON id of 32 characters.
    EXPECT_EQ(json::parse(Out("ingest")).at("id").get<std::string>().size(), 32u);
    EXPECT_EQ(Out("plain"), ControlPage);
    EXPECT_EQ(Out("mismatch"), "60\n") << run.output; // peer certificate cannot be authenticated

    // Six log entries for seven curl calls: the mismatched connection fails its certificate check,
    // so curl never sends that request.
    std::vector<std::string> seen;
    for (const auto& line : RequestLog()) {
        seen.push_back(line["scheme"].get<std::string>() + " " + line["method"].get<std::string>() + " " +
                       line["host"].get<std::string>() + line["target"].get<std::string>() + " " +
                       std::to_string(line["status"].get<int>()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "https GET download.quillnote.com" + PackagePath + " 200",
                        "https GET download.quillnote.com" + PackagePath + " 200",
                        "https GET quillnote.azureedge.net" + PackagePath + " 200",
                        "https GET captive.apple.com/library/test/success.html 200",
                        "https POST o1000001.ingest.sentry.io/api/4507000000000001/envelope/ 200",
                        "http GET captive.apple.com/library/test/success.html 200",
                    }));
}

// One scripted fault: the host and path to request, the rule merged into the host's script, extra
// curl options, and the exit code, status line, body and header checks expected back.
struct FaultRow {
    std::string name;
    std::string host;
    std::string path;
    json hostEntry;  // merged into the host's entry of the script
    std::string curlOptions;
    int curlExit;
    std::string statusLine;
    std::optional<std::string> body; // none: the 4096-byte package; curl -I prints the head as body
    std::vector<std::string> headersPresent;
    std::vector<std::string> headersAbsent;
    // Lower bound on curl's time_total, checked only when positive.
    double minSeconds = 0;
};

TEST_F(FakeInternetTest, ScriptedFaultsReachTheClient) {
    const auto package = Bytes(4096, 'p');
    WriteFile(files_ / PackagePath.substr(1), package);
    const std::string pkg = PackagePath;
    // Builds a host entry with one rule for one path, e.g. rule("/x", {{"status", 500}}) gives
    // {"paths": {"/x": {"status": 500}}}.
    auto rule = [](const std::string& path, json r) { return json{{"paths", {{path, std::move(r)}}}}; };

    // Order matters: the first row's 503 ("times": 1) is used up by its own request, which carries
    // a query yet matches the rule keyed by the bare path, so the second row gets the plain file.
    // Exit codes are curl's: 18 for a transfer shorter than announced, 28 for the --max-time
    // timeout, 7 for a refused connection. The slow row sends 4096 bytes at 8192 bytes per second,
    // about 0.5 s, hence minSeconds 0.4.
    const std::vector<FaultRow> rows{
        {"status and reason", "download.quillnote.com", pkg + "?status",
         rule(pkg, {{"status", 503}, {"reason", "Going Away"}, {"times", 1}}), "", 0,
         "HTTP/1.1 503 Going Away", "503 Service Unavailable\n", {}, {}},
        {"plain answer", "download.quillnote.com", pkg, json::object(), "", 0, "HTTP/1.1 200 OK",
         package, {"Content-Length: 4096"}, {}},
        {"drop after bytes", "download.quillnote.com", "/drop",
         rule("/drop", {{"body_file", pkg.substr(1)}, {"drop_after_bytes", 1000}}), "", 18,
         "HTTP/1.1 200 OK", package.substr(0, 1000), {"Content-Length: 4096"}, {}},
        {"chunked, dropped", "download.quillnote.com", "/chunked-drop",
         rule("/chunked-drop", {{"body_file", pkg.substr(1)}, {"omit_length", "chunked"}, {"drop_after_bytes", 100}}),
         "", 18, "HTTP/1.1 200 OK", package.substr(0, 100), {"Transfer-Encoding: chunked"}, {"Content-Length"}},
        {"close-delimited", "quillnote.azureedge.net", "/close",
         rule("/close", {{"body_file", pkg.substr(1)}, {"omit_length", true}}), "", 0, "HTTP/1.1 200 OK",
         package, {"Connection: close"}, {"Content-Length", "Transfer-Encoding"}},
        {"chunked", "quillnote.azureedge.net", "/chunked",
         rule("/chunked", {{"body", "in chunks"}, {"omit_length", "chunked"}}), "", 0, "HTTP/1.1 200 OK",
         "in chunks", {"Transfer-Encoding: chunked"}, {"Content-Length"}},
        {"headers and version", "captive.apple.com", "/library/test/success.html",
         rule("*", {{"version", "1.0"}, {"headers", {{"X-Cache", "HIT"}, {"Content-Type", "text/x-test"}}}}),
         "", 0, "HTTP/1.0 200 OK", ControlPage, {"X-Cache: HIT", "Content-Type: text/x-test"},
         {"Content-Type: text/html"}},
        {"HEAD", "download.quillnote.com", pkg, json::object(), "-I", 0, "HTTP/1.1 200 OK",
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 4096\r\n\r\n", {}, {}},
        {"stall before headers", "download.quillnote.com", "/stall-head",
         rule("/stall-head", {{"body", "late"}, {"stall_before_headers_ms", 5000}}), "--max-time 0.5", 28, "", "",
         {}, {}},
        {"stall after bytes", "download.quillnote.com", "/stall-body",
         rule("/stall-body", {{"body_file", pkg.substr(1)}, {"stall_after_bytes", 10}, {"stall_ms", 5000}}),
         "--max-time 0.5", 28, "HTTP/1.1 200 OK", package.substr(0, 10), {}, {}},
        {"slow body", "download.quillnote.com", "/slow",
         rule("/slow", {{"body_file", pkg.substr(1)}, {"bytes_per_second", 8192}}), "", 0, "HTTP/1.1 200 OK",
         package, {}, {}, 0.4},
        {"refused host", "o1000001.ingest.sentry.io", "/", json{{"refuse", true}}, "", 7, "", "", {}, {}},
    };

    json config = json::object();
    std::string script = "out=$SANDBOX_STATE/out; mkdir -p \"$out\"\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // Rows for the same host accumulate their path rules in one object; an empty object leaves
        // the entry as it was.
        config[row.host].merge_patch(row.hostEntry);
        auto n = std::to_string(i);
        // Each request writes its headers (-D), body (-o) and total time (-w, on stdout) to files
        // named by the row index, and the echo that follows records curl's status in .rc.
        script += "curl -sS " + row.curlOptions + " -D \"$out/" + n + ".head\" -o \"$out/" + n +
                  ".body\" -w '%{time_total}' 'https://" + row.host + row.path + "' > \"$out/" + n +
                  ".time\"; echo $? > \"$out/" + n + ".rc\"\n";
    }
    // Written once, before the script runs, holding every row's rules.
    WriteConfig(config);

    auto run = InSandbox(script);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        auto n = std::to_string(i);
        EXPECT_EQ(Out(n + ".rc"), std::to_string(row.curlExit) + "\n") << run.output;
        auto head = Out(n + ".head");
        // The status line is the head up to the first CRLF; when nothing arrived the head is empty
        // and substr with npos keeps that empty string, which matches an empty statusLine.
        EXPECT_EQ(head.substr(0, head.find("\r\n")), row.statusLine);
        EXPECT_EQ(Out(n + ".body"), row.body.value_or(package));
        for (const auto& header : row.headersPresent) {
            // A present header must match name and value up to the line end, while an absent one
            // fails on its name appearing anywhere in the head.
            EXPECT_NE(head.find(header + "\r\n"), std::string::npos) << head;
        }
        for (const auto& header : row.headersAbsent) {
            EXPECT_EQ(head.find(header), std::string::npos) << head;
        }
        if (row.minSeconds > 0) {
            EXPECT_GE(std::stod(Out(n + ".time")), row.minSeconds);
        }
    }
}

TEST_F(FakeInternetTest, ScriptIsReadAgainForEveryRequest) {
    WriteFile(files_ / PackagePath.substr(1), "package");
    auto write = [&](const std::string& name, const json& config) {
        WriteFile(state_ / name, config.dump());
    };
    // "times": 1 limits the 500 to one answer, which is why the second request after this swap is
    // served.
    write("failing.json", {{"download.quillnote.com", {{"paths", {{PackagePath, {{"status", 500}, {"times", 1}}}}}}}});
    write("refusing.json", {{"download.quillnote.com", {{"refuse", true}}}});
    write("open.json", json::object());

    // get prints the HTTP code and curl's exit status on one line; each mv swaps a prepared script
    // into config.json between requests.
    auto run = InSandbox(R"SH(
        S=$SANDBOX_STATE; url=https://download.quillnote.com)SH" + PackagePath + R"SH(
        get() { curl -s -o /dev/null -w '%{http_code}' "$url"; echo " $?"; }
        get
        mv "$S/failing.json" "$S/config.json"; get; get
        mv "$S/refusing.json" "$S/config.json"; sleep 0.3; get
        mv "$S/open.json" "$S/config.json"; sleep 0.3; get
    )SH");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Once failing, then served; refused while the script says so; served again after.
    EXPECT_EQ(run.output, "200 0\n500 0\n200 0\n000 7\n200 0\n");
}

TEST_F(FakeInternetTest, EnvelopesArriveDecodedInArrivalOrder) {
    struct Post {
        std::string encoding;
        std::string envelope;
    };
    // Envelope i carries an event_id of 31 zeros followed by i, which is 32 characters for i below
    // 10, plus a 2000-character message so there is something to compress.
    auto envelope = [](int i) {
        return "{\"event_id\":\"" + std::string(31, '0') + std::to_string(i) +
               "\"}\n{\"type\":\"event\"}\n{\"message\":\"" + std::string(2000, 'x') + std::to_string(i) + "\"}\n";
    };
    std::vector<Post> posts{
        {"gzip", envelope(1)},
        {"deflate", envelope(2)},
        {"br", envelope(3)},
        {"identity", envelope(4)},
    };
    const std::string auth = "Sentry sentry_version=7, sentry_key=5f0c3a1e9b7d42c68e1a0f4b2d9c7e31";

    std::string script = "out=$SANDBOX_STATE/out; mkdir -p \"$out\"\n";
    for (std::size_t i = 0; i < posts.size(); ++i) {
        // Bodies are encoded on the C++ side and posted from files with --data-binary, so their
        // bytes are sent unchanged.
        WriteFile(state_ / ("post-" + std::to_string(i)), ContentEncoder::Encode(posts[i].envelope, posts[i].encoding));
        script += "curl -sS -o \"$out/post-" + std::to_string(i) + "\" -H 'Content-Encoding: " + posts[i].encoding +
                  "' -H '" + "X-Sentry-Auth: " + auth + "' --data-binary @\"$SANDBOX_STATE/post-" +
                  std::to_string(i) + "\" " + EnvelopeUrl + "\n";
    }
    // A body that is not what its coding says is refused and leaves no file.
    WriteFile(state_ / "corrupt", "not gzip at all");
    // Only the status code is written here, and it is expected to be 400.
    script += "curl -s -o /dev/null -w '%{http_code}' -H 'Content-Encoding: gzip' --data-binary @\"$SANDBOX_STATE/corrupt\" " +
              EnvelopeUrl + " > \"$out/corrupt\"\n";

    auto run = InSandbox(script);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Out("corrupt"), "400");
    std::vector<std::string> stored;
    // Directory order is unspecified, hence the sort before comparing.
    for (const auto& entry : fs::directory_iterator(state_ / "envelopes")) stored.push_back(entry.path().filename());
    std::sort(stored.begin(), stored.end());
    // One envelope file and one auth file per accepted post, numbered in arrival order; the
    // corrupt post adds none.
    EXPECT_EQ(stored, (std::vector<std::string>{"000001.auth", "000001.envelope", "000002.auth", "000002.envelope",
                                                "000003.auth", "000003.envelope", "000004.auth", "000004.envelope"}));
    for (std::size_t i = 0; i < posts.size(); ++i) {
        SCOPED_TRACE(posts[i].encoding);
        // Six-digit names made by prefixing five zeros, which holds for posts 1 to 9.
        auto number = "00000" + std::to_string(i + 1);
        EXPECT_EQ(ReadFile(state_ / "envelopes" / (number + ".envelope")), posts[i].envelope);
        // The auth file holds the auth header's value followed by a newline.
        EXPECT_EQ(ReadFile(state_ / "envelopes" / (number + ".auth")), auth + "\n");
        // The endpoint answers with the envelope's own event_id as the id.
        EXPECT_EQ(json::parse(Out("post-" + std::to_string(i)))["id"], std::string(31, '0') + std::to_string(i + 1));
    }
}

} // namespace
} // namespace Quillnote::Testing
