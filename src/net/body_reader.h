#pragma once
// Reading a response body in steps that return as soon as some bytes have arrived: the reader
// asks how much is there and reads at most that much, or, when nothing is there yet, one byte
// (a read returns only when it has all it asked for, or at the body's end). So every step brings
// what the line delivered meanwhile, the caller sees its progress and a cancel at once, and a
// body that only trickles is noticed as stalled.
//
// A fast line is read in larger steps: while the platform reports much available (its own
// buffer full: Wine's holds 8 KiB, and a read of what is there then costs a call per 8 KiB),
// a read asks for more than is there, sized after the line's pace so that it takes about
// kLargeReadTargetMs. While large reads come back full within that time the line keeps up, and
// the next one is made at once, without asking first (one call per step). A large read that
// takes longer than kLargeReadGiveUpMs (the line slowed down) ends them for the rest of the body. Such a read waits until it is full: a line that turns
// into a trickle during one holds that read until its bytes or the platform's silence timeout.
#include <windows.h>
#include <wininet.h>

#include <functional>

namespace qs::net {

// Where the bytes come from: the platform's request, or a stand-in.
class BodySource {
public:
    virtual ~BodySource() = default;
    // How many bytes can be read now without waiting. 0 when none are (the platform may wait
    // for some first: Windows does, Wine does not); false when the source failed (Error()).
    virtual bool Available(DWORD& available) = 0;
    // Reads `size` bytes, waiting for them; fewer only at the body's end (0: the end).
    virtual bool Read(char* buffer, DWORD size, DWORD& read) = 0;
    virtual DWORD Error() const = 0;
};

constexpr DWORD kMuchAvailable = 8192;
constexpr DWORD kFirstLargeRead = 64 * 1024;
constexpr ULONGLONG kLargeReadTargetMs = 100;
constexpr ULONGLONG kLargeReadGiveUpMs = 1000;

// A body that brings fewer than minBytes within windowMs is given up as stalled.
struct StallRule {
    ULONGLONG windowMs = 30000;
    DWORD minBytes = 1024;
};

// The rule the downloads use, and a test seam for a shorter one (a default-constructed value
// restores the real one).
StallRule CurrentStallRule();
void SetStallRuleForTest(const StallRule& rule);

struct BodyReadHooks {
    // Takes the bytes just read (writes them); false stops the body as StoreFailed.
    std::function<bool(const char* bytes, DWORD n)> store;
    // Asked before every step and after every wait: true ends the body as Cancelled.
    std::function<bool()> cancelled;
    // The clock of the stall rule, in milliseconds.
    std::function<ULONGLONG()> now;
};

enum class BodyEnd {
    Complete,      // the source reported the body's end
    SourceFailed,  // a wait or a read failed (the source's Error())
    Stalled,       // too few bytes within the stall rule's window
    Cancelled,
    StoreFailed,
};

// Reads the body into `buffer` (bufferSize bytes) step by step and hands each step's bytes to
// hooks.store.
BodyEnd ReadBody(BodySource& source, char* buffer, DWORD bufferSize, const BodyReadHooks& hooks, const StallRule& rule);

// The platform's request as a body source.
class RequestBodySource : public BodySource {
public:
    explicit RequestBodySource(HINTERNET request) : request_(request) {}
    bool Available(DWORD& available) override;
    bool Read(char* buffer, DWORD size, DWORD& read) override;
    DWORD Error() const override { return error_; }

private:
    HINTERNET request_;
    DWORD error_ = 0;
};

}  // namespace qs::net
