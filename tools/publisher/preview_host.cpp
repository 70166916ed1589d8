/*
 * Serves a folder over HTTP on the loopback address. Start binds and listens, Run accepts
 * connections and hands each one to a detached thread running Serve, and Stop and the destructor
 * end it. Serve splits the byte stream into request heads and passes each to Answer. Answer maps
 * the target to a file with FileOf, weighs If-None-Match, Range and If-Range, and streams the file
 * in pieces. State sits behind a shared pointer holding the folder, the log callback and the
 * stopping flag; each connection thread keeps its own copy of the pointer, so State outlives the
 * host while those threads finish.
 */
#include "preview_host.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) { ::close(s); }
#endif

#include "files.h"

namespace qs::publish {

// Reached through shared_ptr copies by the accept loop and by every connection thread.
struct PreviewHost::State {
    std::string folder;
    std::function<void(const std::string&)> log;
    Socket listener = kNoSocket;
    // Set once by Stop; Run checks it both before and after each accept.
    std::atomic<bool> stopping{false};
    // Serializes calls to log, which connection threads make concurrently.
    std::mutex logLock;
};

namespace {

// Loops because send may take fewer bytes than offered. Each call is capped at 1 MiB so the size
// fits the int that send takes. Returns false on an error or a zero result.
bool SendAll(Socket s, const char* data, size_t size) {
    while (size > 0) {
        const int n = static_cast<int>(::send(s, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0));
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Formats seconds since the epoch in UTC in the fixed form HTTP dates use, e.g. 0 gives "Thu, 01
// Jan 1970 00:00:00 GMT".
std::string HttpDate(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char text[64];
    std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

// Returns the value of the first header whose name matches case-insensitively, with spaces trimmed
// at both ends, or empty when none matches. It starts at the first CRLF so the request line is
// never read as a header. It relies on the head ending in CRLF, so the loop stops once at reaches
// the end.
std::string Header(const std::string& head, const char* name) {
    const size_t nameLength = std::strlen(name);
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t end = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, end - at - 2);
        // The colon must follow the name directly, so asking for "Range" does not match a line
        // "Range-X: 1".
        if (line.size() > nameLength && line[nameLength] == ':') {
            bool same = true;
            for (size_t i = 0; i < nameLength && same; ++i)
                same = std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
            if (same) {
                std::string value = line.substr(nameLength + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                while (!value.empty() && value.back() == ' ') value.pop_back();
                return value;
            }
        }
        at = end;
    }
    return "";
}

// The request's path as a file below the folder; empty when it names none that may be served.
std::string FileOf(const std::string& folder, std::string target) {
    // The query is cut off before decoding, so an encoded "%3F" stays part of the name. Each "%"
    // followed by two hex digits becomes one byte; a "%" without them is kept as it is.
    target = target.substr(0, target.find('?'));
    std::string decoded;
    for (size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
            decoded += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += target[i];
        }
    }
    // Only absolute targets are served.
    if (decoded.empty() || decoded[0] != '/') return "";
    std::string path = folder;
    size_t start = 1;
    // Joins each slash-separated segment onto the folder, so "/mods3/a.jar" becomes
    // Join(Join(folder, "mods3"), "a.jar"). The root "/" and any target ending in "/" give an
    // empty segment and so nothing. Decoding comes first, so "%2F" splits segments too and
    // "%2E%2E" is caught by the leading-dot test.
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) end = decoded.size();
        const std::string segment = decoded.substr(start, end - start);
        // No way out of the folder, no hidden file (the ignore file), nothing a name cannot hold.
        if (segment.empty() || segment[0] == '.' || segment.find('\\') != std::string::npos ||
            segment.find('\0') != std::string::npos || segment.find(':') != std::string::npos)
            return "";
        path = files::Join(path, segment);
        start = end + 1;
    }
    return path;
}

// asked means a Range header was present, valid means it can be served, and first and last are
// inclusive byte offsets.
struct Range {
    bool asked = false, valid = true;
    std::uint64_t first = 0, last = 0;
};

// Accepts a single "bytes=" range, never a list. With a 1000-byte file, "bytes=-200" gives
// 800-999, "bytes=500-" gives 500-999 and "bytes=500-5000" is clipped to 500-999. "bytes=1000-",
// "bytes=-0" and "bytes=9-3" are invalid. An empty header leaves asked false, so the whole file is
// sent.
Range ParseRange(const std::string& value, std::uint64_t size) {
    Range r;
    if (value.empty()) return r;
    r.asked = true;
    r.valid = false;
    if (value.compare(0, 6, "bytes=") != 0 || value.find(',') != std::string::npos) return r;
    const std::string spec = value.substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) return r;
    const std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    auto number = [](const std::string& s, std::uint64_t& out) {
        // At most 19 digits keeps the value below the 64-bit limit, so stoull cannot overflow.
        if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        out = std::stoull(s);
        return true;
    };
    std::uint64_t x = 0, y = 0;
    if (a.empty()) {  // the last y bytes
        if (!number(b, y) || y == 0 || size == 0) return r;
        // A suffix longer than the file means the whole file.
        r.first = y >= size ? 0 : size - y;
        r.last = size - 1;
    } else {
        if (!number(a, x) || x >= size) return r;
        r.first = x;
        r.last = size - 1;
        if (!b.empty()) {
            if (!number(b, y) || y < x) return r;
            r.last = std::min(y, size - 1);
        }
    }
    r.valid = true;
    return r;
}

// Serves one request; false when the connection is to be closed.
bool Answer(PreviewHost::State& state, Socket s, const std::string& head) {
    // Splits the request line "METHOD TARGET VERSION" at its first two spaces; a missing space
    // leaves target or version empty.
    const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string target = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string version = sp2 == std::string::npos ? "" : head.substr(sp2 + 1, head.find("\r\n") - sp2 - 1);
    // Only HTTP/1.1 keeps the connection open by default, and only the exact values "close" and
    // "Close" end it.
    bool keepAlive = version == "HTTP/1.1";
    const std::string connection = Header(head, "Connection");
    if (connection == "close" || connection == "Close") keepAlive = false;
    auto logLine = [&](int status, std::uint64_t bytes) {
        if (!state.log) return;
        std::lock_guard<std::mutex> hold(state.logLock);
        state.log(method + " " + target + " " + std::to_string(status) + " " + std::to_string(bytes) + " bytes");
    };
    // Sends a status with no file behind it. It returns false, closing the connection, when
    // sending fails or the connection is not kept alive. HEAD gets the same headers,
    // Content-Length included, but no body.
    auto simple = [&](int status, const char* reason, const std::string& extra = "") {
        // A 304 carries no body; the others a line of text.
        const std::string body = status == 304 ? "" : std::to_string(status) + " " + reason + "\n";
        const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                                   "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n" + extra + (keepAlive ? "" : "Connection: close\r\n") + "\r\n" +
                                   (method == "HEAD" ? "" : body);
        logLine(status, 0);
        return SendAll(s, answer.data(), answer.size()) && keepAlive;
    };
    if (method != "GET" && method != "HEAD") return simple(405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
    const std::string path = FileOf(state.folder, target);
    const std::optional<files::FileInfo> info = path.empty() ? std::nullopt : files::InfoOf(path);
    if (!info) return simple(404, "Not Found");
    // The tag is the size and the modification time in hex, e.g. 255 bytes modified at second 16
    // give "\"ff-10\"". A change in either gives a new tag without reading the file.
    char etag[64];
    std::snprintf(etag, sizeof(etag), "\"%llx-%llx\"", static_cast<unsigned long long>(info->bytes),
                  static_cast<unsigned long long>(info->modified));
    const std::string common = std::string("ETag: ") + etag + "\r\nLast-Modified: " + HttpDate(info->modified) +
                               "\r\nAccept-Ranges: bytes\r\nCache-Control: no-cache\r\n";
    // Only an exact match with this one tag counts; a list of tags or "*" does not.
    if (Header(head, "If-None-Match") == etag) return simple(304, "Not Modified", common);
    Range range = ParseRange(Header(head, "Range"), info->bytes);
    const std::string ifRange = Header(head, "If-Range");
    // A stale If-Range drops the range and the whole file goes out with 200, so the client never
    // joins pieces of two versions.
    if (range.asked && !ifRange.empty() && ifRange != etag) range = Range{};
    if (range.asked && !range.valid)
        return simple(416, "Range Not Satisfiable", common + "Content-Range: bytes */" + std::to_string(info->bytes) + "\r\n");
    // Without a range the whole file is sent from offset 0, so the seek below is skipped.
    const std::uint64_t first = range.asked ? range.first : 0;
    const std::uint64_t length = range.asked ? range.last - range.first + 1 : info->bytes;
    files::Reader reader;
    std::string error;
    if (!reader.Open(path, error) || (first && !reader.Seek(first))) return simple(500, "Internal Server Error");
    std::string answer = range.asked ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    answer += common + "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) + "\r\n";
    if (range.asked)
        answer += "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                  std::to_string(info->bytes) + "\r\n";
    answer += keepAlive ? "\r\n" : "Connection: close\r\n\r\n";
    if (!SendAll(s, answer.data(), answer.size())) return false;
    // Logged once the head is out; a HEAD logs 0 bytes though its Content-Length is the full
    // length.
    logLine(range.asked ? 206 : 200, method == "HEAD" ? 0 : length);
    if (method == "HEAD") return keepAlive;
    // Reads 64 KiB at a time, so a large file is never held in memory whole.
    std::vector<char> buffer(1 << 16);
    std::uint64_t left = length;
    while (left > 0) {
        const long long n = reader.Read(buffer.data(), static_cast<size_t>(std::min<std::uint64_t>(left, buffer.size())), error);
        if (n <= 0) return false;  // the file shrank meanwhile: the length sent cannot be kept
        if (!SendAll(s, buffer.data(), static_cast<size_t>(n))) return false;
        left -= static_cast<std::uint64_t>(n);
    }
    return keepAlive;
}

// Ends a connection without losing what was sent: the sending side is shut first and what the
// client still sends is read until it closes too (or for two seconds at most), so that the close
// never turns into a reset that throws away the answer's last bytes.
void CloseGracefully(Socket s) {
#ifdef _WIN32
    ::shutdown(s, SD_SEND);
    const DWORD wait = 2000;
#else
    ::shutdown(s, SHUT_WR);
    const timeval wait{2, 0};
#endif
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof(wait));
    char buffer[4096];
    while (::recv(s, buffer, sizeof(buffer), 0) > 0) {
    }
    CloseSocket(s);
}

// Handles one connection. It reads until a blank line ends a head, answers it, and keeps any bytes
// after it as the start of the next request, so pipelined requests are answered in order. A head
// over 64 KiB with no end, a closed connection or a false from Answer ends the loop.
void Serve(std::shared_ptr<PreviewHost::State> state, Socket s) {
    std::string pending;
    char buffer[8192];
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            if (pending.size() > 65536) {
                CloseGracefully(s);
                return;
            }
            const int n = static_cast<int>(::recv(s, buffer, sizeof(buffer), 0));
            if (n <= 0) {
                CloseGracefully(s);
                return;
            }
            pending.append(buffer, static_cast<size_t>(n));
        }
        // The head keeps its last header line's CRLF, which Header needs to find that line's end;
        // the blank line's CRLF is dropped.
        const std::string head = pending.substr(0, end + 2);
        pending.erase(0, end + 4);
        if (!Answer(*state, s, head)) break;
    }
    CloseGracefully(s);
}

}  // namespace

// Stores the folder and log only; nothing listens until Start.
PreviewHost::PreviewHost(std::string folder, std::function<void(const std::string&)> log)
    : state_(std::make_shared<State>()) {
    state_->folder = std::move(folder);
    state_->log = std::move(log);
}

bool PreviewHost::Start(int port, std::string& error) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    const Socket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == kNoSocket) {
        error = "no socket";
        return false;
    }
    // Off Windows, SO_REUSEADDR lets a restarted host bind the port while earlier connections
    // still linger.
    int yes = 1;
#ifndef _WIN32
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
#endif
    (void)yes;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 64) != 0) {
        error = "port " + std::to_string(port) + " cannot be listened on (in use?)";
        CloseSocket(listener);
        return false;
    }
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    state_->listener = listener;
    return true;
}

// A failed accept is simply retried. Once Stop's wake-up connection is accepted, the flag is seen,
// that socket is closed and the loop ends. Connection threads already started run on with their
// own State.
void PreviewHost::Run() {
    while (!state_->stopping) {
        const Socket s = ::accept(state_->listener, nullptr, nullptr);
        if (s == kNoSocket) continue;
        if (state_->stopping) {
            CloseSocket(s);
            break;
        }
        std::thread(Serve, state_, s).detach();
    }
}

// The exchange makes a second call, or a call before Start succeeded, do nothing more. The
// listening socket stays open here; the destructor closes it.
void PreviewHost::Stop() {
    if (state_->stopping.exchange(true) || state_->listener == kNoSocket) return;
    // A connection of its own wakes the accepting thread (closing a listening socket under
    // another thread's accept does not wake it everywhere), which then sees the flag.
    const Socket poke = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (poke != kNoSocket) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(port_));
        ::connect(poke, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        CloseSocket(poke);
    }
}

// Stops if nobody has yet, then closes the listener. Open connections keep their own sockets and
// their share of State.
PreviewHost::~PreviewHost() {
    Stop();
    if (state_->listener != kNoSocket) CloseSocket(state_->listener);
}

}  // namespace qs::publish
