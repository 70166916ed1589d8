#pragma once
// A local host for a release folder, serving it as the real host will: GET and HEAD, single byte
// ranges, ETag and Last-Modified, "Update" under its served name, every file read afresh on each
// request. Listens on 127.0.0.1 alone; one thread per connection, connections kept alive.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace qs::publish {

class PreviewHost {
public:
    // log receives a line per request ("GET /mods3/a.jar 206 1024 bytes"); it may be empty.
    PreviewHost(std::string folder, std::function<void(const std::string&)> log);
    ~PreviewHost();
    PreviewHost(const PreviewHost&) = delete;
    PreviewHost& operator=(const PreviewHost&) = delete;

    // Listens on port (0: any free port); false with error set when it cannot.
    bool Start(int port, std::string& error);
    int Port() const { return port_; }
    // Serves until Stop is called (from another thread); Run must have returned before this goes.
    void Run();
    void Stop();

    struct State;  // shared with the connections' threads

private:
    std::shared_ptr<State> state_;
    int port_ = 0;
};

}  // namespace qs::publish
