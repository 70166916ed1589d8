#pragma once
// A top-level form in the dark skin: our own title bar (caption, items aligned to the right,
// optional close box), a border, and a client panel that holds the form's controls at their
// design positions. The outer size is the window's size; the client panel fills it inside the
// title bar and border.
//
// Every number a form is built with is a design number at 96 DPI. The form lays itself out at
// the DPI of its monitor: the title bar, the frame and every control of the client panel take
// their design places and fonts scaled, and again whenever the window moves to a monitor with
// another scale.
#include <windows.h>

#include <string>
#include <vector>

#include "skin/controls.h"
#include "skin/dpi.h"
#include "util/window_base.h"

namespace qs::skin {

constexpr int kTitleHeight = 30;      // design height of the title bar
constexpr int kTitleItemHeight = 21;  // design height of a title-bar item
constexpr int kCloseBoxWidth = 34;

struct FrameStyle {
    int border = 3;          // width of the frame around the client panel
    bool sizeable = false;   // the border resizes the window
    bool closeBox = true;
    DWORD exStyle = 0;       // extra extended styles (WS_EX_TOPMOST ...)
};

class SkinForm : public WindowBase {
public:
    HWND Client() const { return client_; }
    HWND TitleBar() const { return titleBar_; }
    HWND CloseBox() const { return closeBox_; }
    HWND TitleItem(size_t index) const { return index < items_.size() ? items_[index] : nullptr; }
    void SetTitleItemVisible(size_t index, bool visible);

    // Outer bounds of the form on the screen.
    RECT Bounds() const;
    void SetBounds(int left, int top, int width, int height);

    // The DPI the form is laid out at, and a design number at that DPI.
    int Dpi() const { return dpi_; }
    int Scaled(int designValue) const { return Scale(designValue, dpi_); }
    // A control's place in the design (at 96 DPI); its current place for a control created later.
    Box DesignBox(HWND control) const;
    int TitleHeight() const { return Scaled(kTitleHeight); }

    // Per-window alpha: 255 and blending off until the first SetAlpha turns it on.
    BYTE Alpha() const { return alpha_; }
    void SetAlpha(BYTE alpha);

protected:
    void CreateForm(const wchar_t* className, const wchar_t* caption, int width, int height, HWND owner,
                    const FrameStyle& style);
    HWND AddTitleItem(const wchar_t* caption, int width, bool visible);
    // Takes every control of the client panel and of its group boxes, where it now is, as the
    // design, and lays the form out at its DPI. Called once, after the controls are created at
    // their design places.
    void AdoptDesign();
    // Lays the title bar, the frame and every design control out at dpi (the outer size stays).
    void ApplyDpi(int dpi);
    // The outer size at newDpi of a form that has the given outer size at oldDpi.
    virtual SIZE RescaledSize(SIZE size, int oldDpi, int newDpi) const;
    // Called after ApplyDpi, for what the form changed at run time (the design has it otherwise).
    virtual void OnDpiApplied(int oldDpi) {}

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // A skinned control reported a mouse event; answer 1 to consume a MouseDown.
    virtual LRESULT OnControlEvent(ControlEvent event, HWND control) { return 0; }
    virtual void OnCommand(HWND control, WORD code) {}

    // Lets the user move the form with the mouse (the system's move loop).
    void StartDrag();

private:
    struct DesignPlace {
        HWND control;
        Box box;
        HFONT font;  // the design font; nullptr when the control has none of its own
    };
    void LayoutParts();
    void LayoutTitleItems();
    static LRESULT CALLBACK PartProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    FrameStyle style_;
    HWND client_ = nullptr;
    HWND titleBar_ = nullptr;
    HWND closeBox_ = nullptr;
    std::vector<HWND> items_;
    std::vector<int> itemWidths_;
    BYTE alpha_ = 255;
    int dpi_ = kDesignDpi;
    std::vector<DesignPlace> design_;
};

}  // namespace qs::skin
