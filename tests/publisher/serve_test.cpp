// serve: the release folder answered as the real host answers (ranges, validators, fresh reads).
#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include "preview_host.h"
#include "publish_test_support.h"

namespace qs::publish::test {
namespace {

// One request on a connection of its own (closed by the host after the answer); the whole answer.
std::string Ask(int port, const std::string& request) {
#ifdef _WIN32
    // Winsock is started on every call, so Ask can be the first socket use in the process without
    // any setup by the test.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#else
    const int s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#endif
    // The host is always reached on the loopback address; only the port varies, converted to
    // network byte order by htons.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    // A host that hangs fails the test instead of holding it.
#ifdef _WIN32
    const DWORD timeoutMs = 20000;
#else
    // Twenty seconds on both platforms: a count of milliseconds for Windows, a seconds and
    // microseconds pair elsewhere.
    const timeval timeoutMs{20, 0};
#endif
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
    // Stays empty if connecting or sending fails, so a host that is not answering shows up as an
    // empty status line in the expectations.
    std::string answer;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::send(s, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size())) {
        char buffer[4096];
        // Reads until the host closes (recv gives 0), or until the timeout or an error gives a
        // negative value; either way the loop ends and returns what arrived.
        for (int n; (n = static_cast<int>(::recv(s, buffer, sizeof(buffer), 0))) > 0;) answer.append(buffer, static_cast<size_t>(n));
    }
#ifdef _WIN32
    closesocket(s);
#else
    ::close(s);
#endif
    return answer;
}

std::string Get(int port, const std::string& path, const std::string& headers = "") {
    // Each caller header must end in its own CRLF, and the final CRLF closes the header block;
    // Connection: close makes the host end the connection, and that is what ends Ask's read loop.
    return Ask(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n");
}

// Everything before the first CRLF, for example "HTTP/1.1 206 Partial Content"; the whole answer
// if there is no CRLF.
std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
std::string Body(const std::string& answer) {
    const size_t end = answer.find("\r\n\r\n");
    // Everything after the first blank line; on a connection carrying two answers this would
    // include the second answer too.
    return end == std::string::npos ? "" : answer.substr(end + 4);
}
std::string HeaderOf(const std::string& answer, const std::string& name) {
    // Only matches a header that follows a line break, written with this exact case and one space
    // after the colon.
    const size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    // Skips the CRLF, the name and ": ", so for "ETag" the value starts 8 characters past the
    // match.
    const size_t start = at + name.size() + 4;
    // Without a closing CRLF, the npos length takes the rest of the answer.
    return answer.substr(start, answer.find("\r\n", start) - start);
}

TEST(Serve, AnswersAsTheHostWill) {
#ifdef _WIN32
    // Under Wine a client and the host in one process lose answers now and then (the host alone,
    // asked from outside, does not): the Windows build's host is tested from outside, by curl,
    // in verify_remote_test.sh.
    GTEST_SKIP() << "tested from outside the process in the Windows build";
#endif
    TempFolder dir;
    std::string body;
    // 1000 bytes of a..z repeating, so a slice shows by its letters where it came from, and 1000
    // is the total that every Content-Range ends with.
    for (int i = 0; i < 1000; ++i) body += static_cast<char>('a' + i % 26);
    Put(dir / "dist/mods3/Сервер мод.jar", body);
    Put(dir / "dist/Update", "[modlist]\r\nCount=0\r\n");
    Put(dir / "dist/.quillsyncignore", "*.txt\n");
    PreviewHost host(dir / "dist", nullptr);
    std::string error;
    // Port 0 lets the host pick a free port, which is read back through Port().
    ASSERT_TRUE(host.Start(0, error)) << error;
    // Run serves on its own thread until Stop, while the requests below come from this thread.
    std::thread serving([&] { host.Run(); });
    const int port = host.Port();
    // This is the jar put above, named in percent-encoded UTF-8 with %20 for the blank; because
    // the rows expect its bytes back, the host must decode the path before it looks the file up.
    const std::string mod = "/mods3/%D0%A1%D0%B5%D1%80%D0%B2%D0%B5%D1%80%20%D0%BC%D0%BE%D0%B4.jar";

    struct Row {
        const char* name;
        std::string path, headers, status, body, contentRange;
    };
    // Fetched before the table is built, because the If-Range and If-None-Match rows embed this
    // ETag.
    const std::string whole = Get(port, mod);
    const std::string etag = HeaderOf(whole, "ETag");
    ASSERT_FALSE(etag.empty()) << whole;
    EXPECT_FALSE(HeaderOf(whole, "Last-Modified").empty()) << whole;
    const Row rows[] = {
        {"the whole file", mod, "", "HTTP/1.1 200 OK", body, ""},
        {"the manifest under its served name", "/Update", "", "HTTP/1.1 200 OK", "[modlist]\r\nCount=0\r\n", ""},
        {"a range", mod, "Range: bytes=10-19\r\n", "HTTP/1.1 206 Partial Content", body.substr(10, 10), "bytes 10-19/1000"},
        {"an open range", mod, "Range: bytes=990-\r\n", "HTTP/1.1 206 Partial Content", body.substr(990), "bytes 990-999/1000"},
        {"the last bytes", mod, "Range: bytes=-5\r\n", "HTTP/1.1 206 Partial Content", body.substr(995), "bytes 995-999/1000"},
        {"a range past the end", mod, "Range: bytes=1000-\r\n", "HTTP/1.1 416 Range Not Satisfiable", "", "bytes */1000"},
        {"a range under the right validator", mod, "Range: bytes=0-0\r\nIf-Range: " + etag + "\r\n",
         "HTTP/1.1 206 Partial Content", body.substr(0, 1), "bytes 0-0/1000"},
        {"a range under another validator", mod, "Range: bytes=0-0\r\nIf-Range: \"other\"\r\n", "HTTP/1.1 200 OK", body, ""},
        {"unchanged", mod, "If-None-Match: " + etag + "\r\n", "HTTP/1.1 304 Not Modified", "", ""},
        {"a missing file", "/mods3/none.jar", "", "HTTP/1.1 404 Not Found", "", ""},
        {"out of the folder", "/mods3/../../secret", "", "HTTP/1.1 404 Not Found", "", ""},
        {"out of the folder, encoded", "/mods3/%2E%2E/%2E%2E/secret", "", "HTTP/1.1 404 Not Found", "", ""},
        {"a hidden file", "/.quillsyncignore", "", "HTTP/1.1 404 Not Found", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string answer = Get(port, row.path, row.headers);
        EXPECT_EQ(StatusLine(answer), row.status) << answer;
        // Bodies of 404 and 416 answers are not compared; every other row must give exactly its
        // expected body.
        if (row.status.find(" 404 ") == std::string::npos && row.status.find(" 416 ") == std::string::npos) {
            EXPECT_EQ(Body(answer), row.body);
        }
        // An empty expectation also asserts that the header is absent, because HeaderOf gives ""
        // when it finds none.
        EXPECT_EQ(HeaderOf(answer, "Content-Range"), row.contentRange);
    }
    // Read afresh: a file replaced while serving is served new, under a new validator.
    Put(dir / "dist/Update", "[modlist]\r\nCount=1\r\nmod1=a.jar\r\n");
    EXPECT_EQ(Body(Get(port, "/Update")), "[modlist]\r\nCount=1\r\nmod1=a.jar\r\n");
    // Two requests on one kept connection.
    const std::string both = Ask(port, "GET /Update HTTP/1.1\r\nHost: h\r\n\r\nHEAD /Update HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    size_t answers = 0;
    // Counts status lines by searching on from just after each hit; the manifest body holds no
    // such text, so two hits mean two answers.
    for (size_t at = both.find("HTTP/1.1 200 OK"); at != std::string::npos; at = both.find("HTTP/1.1 200 OK", at + 1)) ++answers;
    EXPECT_EQ(answers, 2u) << both;
    // Stop comes before join, because join waits for the serving thread's Run to return.
    host.Stop();
    serving.join();
}

}  // namespace
}  // namespace qs::publish::test
