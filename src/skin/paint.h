/*
 * Draws off screen to avoid flicker. The constructor makes a memory DC and a bitmap the size of rc
 * and selects the bitmap into it. The destructor copies that bitmap onto the target at rc, then
 * frees both. Copying is deleted because each instance frees its own handles.
 */
#pragma once
// Double-buffered painting: draw into a memory DC, copied to the target when it goes.
#include <windows.h>

namespace qs::skin {

class BufferedDc {
public:
    BufferedDc(HDC target, const RECT& rc) : target_(target), rc_(rc) {
        mem_ = CreateCompatibleDC(target);
        bitmap_ = CreateCompatibleBitmap(target, rc.right - rc.left, rc.bottom - rc.top);
        old_ = SelectObject(mem_, bitmap_);
        // The origin moves to rc's top-left, so callers draw in the target's coordinates and a
        // point at (rc.left, rc.top) lands on the bitmap's first pixel.
        SetWindowOrgEx(mem_, rc.left, rc.top, nullptr);
    }
    BufferedDc(const BufferedDc&) = delete;
    BufferedDc& operator=(const BufferedDc&) = delete;
    ~BufferedDc() {
        // The origin is reset so that source (0, 0) in the BitBlt means the bitmap's first pixel.
        SetWindowOrgEx(mem_, 0, 0, nullptr);
        BitBlt(target_, rc_.left, rc_.top, rc_.right - rc_.left, rc_.bottom - rc_.top, mem_, 0, 0, SRCCOPY);
        SelectObject(mem_, old_);
        DeleteObject(bitmap_);
        DeleteDC(mem_);
    }
    HDC Dc() const { return mem_; }

private:
    HDC target_;
    RECT rc_;
    HDC mem_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

}  // namespace qs::skin
