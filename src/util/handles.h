/*
 * Move-only owners of one raw handle each: UniqueHandle holds the value, and its Traits parameter
 * supplies the value that means no handle and the function that closes a real one. The aliases at
 * the end bind kernel, file, internet and GDI handles to their matching traits.
 */
#pragma once
// Small non-copyable owners for Win32 handles.
#include <windows.h>
#include <wininet.h>

#include <utility>

namespace qs {

template <typename T, typename Traits>
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(T h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    // The source is left invalid, so its destructor closes nothing.
    UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, Traits::Invalid())) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Traits::Invalid()));
        return *this;
    }
    ~UniqueHandle() { reset(); }

    T get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::Invalid(); }
    // Gives up ownership without closing; the caller must close the handle.
    T release() { return std::exchange(h_, Traits::Invalid()); }
    // Closes the current handle only when it is valid, then adopts h; reset() with no argument
    // only closes.
    void reset(T h = Traits::Invalid()) {
        if (h_ != Traits::Invalid()) Traits::Close(h_);
        h_ = h;
    }

private:
    T h_ = Traits::Invalid();
};

struct KernelHandleTraits {
    static HANDLE Invalid() { return nullptr; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct FileHandleTraits {  // CreateFile and CreateToolhelp32Snapshot fail with INVALID_HANDLE_VALUE
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) { CloseHandle(h); }
};
struct InternetHandleTraits {
    static HINTERNET Invalid() { return nullptr; }
    static void Close(HINTERNET h) { InternetCloseHandle(h); }
};
template <typename G>
struct GdiTraits {
    static G Invalid() { return nullptr; }
    // DeleteObject frees fonts, brushes, pens and bitmaps alike, so one trait serves all four
    // aliases.
    static void Close(G h) { DeleteObject(h); }
};

using KernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using FileHandle = UniqueHandle<HANDLE, FileHandleTraits>;
using InternetHandle = UniqueHandle<HINTERNET, InternetHandleTraits>;
using FontHandle = UniqueHandle<HFONT, GdiTraits<HFONT>>;
using BrushHandle = UniqueHandle<HBRUSH, GdiTraits<HBRUSH>>;
using PenHandle = UniqueHandle<HPEN, GdiTraits<HPEN>>;
using BitmapHandle = UniqueHandle<HBITMAP, GdiTraits<HBITMAP>>;

}  // namespace qs
