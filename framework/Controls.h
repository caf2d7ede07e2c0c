// Thin wrappers of the standard and common controls. Bind one to a control of a
// dialog with DDX_Control or SubclassDlgItem (messages then pass its map), or with
// Attach when only the calls are wanted; Create makes a new one.
#pragma once

#include "framework/Wnd.h"

// Owner-drawn controls: the parent's WM_DRAWITEM and WM_MEASUREITEM for the control
// reach its DrawItem and MeasureItem.
#define KV_OWNER_DRAW_HOOKS()                                                          \
    virtual void DrawItem(DRAWITEMSTRUCT* dis) {}                                       \
    virtual void MeasureItem(MEASUREITEMSTRUCT* mis) {}                                 \
    bool OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override { \
        if (msg == WM_DRAWITEM) {                                                       \
            DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));                        \
            *result = TRUE;                                                             \
            return true;                                                                \
        }                                                                               \
        if (msg == WM_MEASUREITEM) {                                                    \
            MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));                  \
            *result = TRUE;                                                             \
            return true;                                                                \
        }                                                                               \
        return CWnd::OnChildNotify(msg, wParam, lParam, result);                        \
    }

// Creates a control of a system class as child id of parent.
bool KvCreateControl(CWnd& control, const wchar_t* className, const wchar_t* text, DWORD style,
                     const RECT& r, CWnd* parent, UINT id, DWORD exStyle = 0);

class CStatic : public CWnd {
public:
    // The hooks draw and measure nothing until a subclass overrides them, and the message is
    // claimed with TRUE either way. They are reached only for a control created with an owner-draw
    // style.
    KV_OWNER_DRAW_HOOKS()
    bool Create(const wchar_t* text, DWORD style, const RECT& r, CWnd* parent, UINT id = 0xFFFF) {
        return KvCreateControl(*this, L"STATIC", text, style, r, parent, id);
    }
    // Both setters return the image shown before; a bitmap is displayed only by a static that has
    // the bitmap style.
    HICON SetIcon(HICON icon) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, WPARAM(icon))); }
    HBITMAP SetBitmap(HBITMAP bmp) { return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bmp))); }
};

class CButton : public CWnd {
public:
    KV_OWNER_DRAW_HOOKS()
    bool Create(const wchar_t* text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return KvCreateControl(*this, L"BUTTON", text, style, r, parent, id);
    }
    // 0 unchecked, 1 checked, 2 indeterminate for three-state buttons.
    int GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, WPARAM(check)); }
    // Bit flags: the check state in the low bits, plus pushed and focus bits.
    UINT GetState() const { return UINT(SendMessage(BM_GETSTATE)); }
    // Only the pushed look changes; no click notification is sent.
    void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, WPARAM(highlight)); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
};

class CEdit : public CWnd {
public:
    bool Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        // Edits always get the sunken client edge, whatever style is passed, and start with empty
        // text.
        return KvCreateControl(*this, L"EDIT", L"", style, r, parent, id, WS_EX_CLIENTEDGE);
    }
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        // Start 0 and end -1 select everything, and start -1 removes the selection; EM_SCROLLCARET
        // then brings the caret into view unless noScroll is set.
        SendMessage(EM_SETSEL, WPARAM(start), LPARAM(end));
        if (!noScroll) SendMessage(EM_SCROLLCARET);
    }
    void GetSel(int& start, int& end) const {
        DWORD s = 0, e = 0;
        // end is one past the last selected character; with nothing selected both equal the caret
        // position.
        SendMessage(EM_GETSEL, WPARAM(&s), LPARAM(&e));
        start = int(s);
        end = int(e);
    }
    // With nothing selected the text goes in at the caret; canUndo decides whether the change can
    // be undone.
    void ReplaceSel(const wchar_t* text, BOOL canUndo = FALSE) { SendMessage(EM_REPLACESEL, canUndo, LPARAM(text)); }
    // A limit of 0 sets the control's largest limit.
    void SetLimitText(UINT max) { SendMessage(EM_SETLIMITTEXT, max); }
    UINT GetLimitText() const { return UINT(SendMessage(EM_GETLIMITTEXT)); }
    // An empty control still reports one line.
    int GetLineCount() const { return int(SendMessage(EM_GETLINECOUNT)); }
    int GetFirstVisibleLine() const { return int(SendMessage(EM_GETFIRSTVISIBLELINE)); }
    // The message takes characters in wParam and lines in lParam, the reverse of this wrapper's
    // argument order.
    void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, WPARAM(chars), LPARAM(lines)); }
    // Nonzero means the change succeeded; it is not the previous state.
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return BOOL(SendMessage(EM_SETREADONLY, readOnly)); }
};

class CListBox : public CWnd {
public:
    KV_OWNER_DRAW_HOOKS()
    bool Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return KvCreateControl(*this, L"LISTBOX", L"", style, r, parent, id, WS_EX_CLIENTEDGE);
    }
    // In a sorted list box the string goes to its sorted place; the result is its index, or LB_ERR
    // or LB_ERRSPACE.
    int AddString(const wchar_t* s) { return int(SendMessage(LB_ADDSTRING, 0, LPARAM(s))); }
    // Never sorts; index -1 appends at the end.
    int InsertString(int index, const wchar_t* s) { return int(SendMessage(LB_INSERTSTRING, WPARAM(index), LPARAM(s))); }
    // Returns the count left, or LB_ERR for a bad index.
    int DeleteString(int index) { return int(SendMessage(LB_DELETESTRING, WPARAM(index))); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
    int GetCount() const { return int(SendMessage(LB_GETCOUNT)); }
    // In a single-selection list box, LB_ERR when nothing is selected; -1 passed to SetCurSel
    // clears the selection.
    int GetCurSel() const { return int(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int index) { return int(SendMessage(LB_SETCURSEL, WPARAM(index))); }
    int GetTextLen(int index) const { return int(SendMessage(LB_GETTEXTLEN, WPARAM(index))); }
    // The item's text; false (and empty text) for an index out of range.
    bool GetText(int index, CString& text) const;
    int FindStringExact(int startAfter, const wchar_t* s) const {
        // startAfter -1 searches the whole list; the match ignores case and the search wraps to
        // the top.
        return int(SendMessage(LB_FINDSTRINGEXACT, WPARAM(startAfter), LPARAM(s)));
    }
    int SetItemData(int index, DWORD_PTR data) { return int(SendMessage(LB_SETITEMDATA, WPARAM(index), LPARAM(data))); }
    // A bad index returns LB_ERR cast to DWORD_PTR, which looks like stored data.
    DWORD_PTR GetItemData(int index) const { return DWORD_PTR(SendMessage(LB_GETITEMDATA, WPARAM(index))); }
    int GetTopIndex() const { return int(SendMessage(LB_GETTOPINDEX)); }
    int SetTopIndex(int index) { return int(SendMessage(LB_SETTOPINDEX, WPARAM(index))); }
    // The index matters only for a list box with variable item heights.
    int SetItemHeight(int index, UINT height) { return int(SendMessage(LB_SETITEMHEIGHT, WPARAM(index), LPARAM(height))); }
};

class CComboBox : public CWnd {
public:
    KV_OWNER_DRAW_HOOKS()
    bool Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return KvCreateControl(*this, L"COMBOBOX", L"", style, r, parent, id);
    }
    // Returns the new item's index, or CB_ERR or CB_ERRSPACE; a sorted combo box puts the string
    // in order.
    int AddString(const wchar_t* s) { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(s))); }
    int InsertString(int index, const wchar_t* s) { return int(SendMessage(CB_INSERTSTRING, WPARAM(index), LPARAM(s))); }
    int DeleteString(int index) { return int(SendMessage(CB_DELETESTRING, WPARAM(index))); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
    int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
    // -1 clears both the selection and the edit part's text.
    int SetCurSel(int index) { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }
    int GetLBTextLen(int index) const { return int(SendMessage(CB_GETLBTEXTLEN, WPARAM(index))); }
    // The item's text; false (and empty text) for an index out of range.
    bool GetLBText(int index, CString& text) const;
    int FindStringExact(int startAfter, const wchar_t* s) const {
        return int(SendMessage(CB_FINDSTRINGEXACT, WPARAM(startAfter), LPARAM(s)));
    }
    // Unlike FindStringExact, selects the first item that begins with s; with no match, CB_ERR is
    // returned and the selection stays as it was.
    int SelectString(int startAfter, const wchar_t* s) { return int(SendMessage(CB_SELECTSTRING, WPARAM(startAfter), LPARAM(s))); }
    int SetItemData(int index, DWORD_PTR data) { return int(SendMessage(CB_SETITEMDATA, WPARAM(index), LPARAM(data))); }
    DWORD_PTR GetItemData(int index) const { return DWORD_PTR(SendMessage(CB_GETITEMDATA, WPARAM(index))); }
    // Sets the drop-down list's minimum width in pixels and returns the width now in force, or
    // CB_ERR.
    int SetDroppedWidth(UINT width) { return int(SendMessage(CB_SETDROPPEDWIDTH, width)); }
};

// A list view, mostly in report view.
class CListCtrl : public CWnd {
public:
    KV_OWNER_DRAW_HOOKS()
    bool Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        // The view, such as report view, comes from style; the control always gets a sunken edge.
        return KvCreateControl(*this, WC_LISTVIEWW, L"", style, r, parent, id, WS_EX_CLIENTEDGE);
    }
    int InsertColumn(int col, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    bool DeleteColumn(int col) { return SendMessage(LVM_DELETECOLUMN, WPARAM(col)) != 0; }
    int GetColumnWidth(int col) const { return int(SendMessage(LVM_GETCOLUMNWIDTH, WPARAM(col))); }
    bool SetColumnWidth(int col, int width) { return SendMessage(LVM_SETCOLUMNWIDTH, WPARAM(col), MAKELPARAM(width, 0)) != 0; }
    // Number of columns, from the header.
    int GetColumnCount() const;
    bool GetColumnOrderArray(int* order, int count) const {
        // order receives count column indices in their display order, left to right.
        return SendMessage(LVM_GETCOLUMNORDERARRAY, WPARAM(count), LPARAM(order)) != 0;
    }
    bool SetColumnOrderArray(int count, const int* order) {
        return SendMessage(LVM_SETCOLUMNORDERARRAY, WPARAM(count), LPARAM(order)) != 0;
    }
    HWND GetHeaderCtrl() const { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }
    // The new item's index, or -1.
    int InsertItem(int item, const wchar_t* text);
    bool SetItemText(int item, int subItem, const wchar_t* text);
    CString GetItemText(int item, int subItem) const;
    bool DeleteItem(int item) { return SendMessage(LVM_DELETEITEM, WPARAM(item)) != 0; }
    bool DeleteAllItems() { return SendMessage(LVM_DELETEALLITEMS) != 0; }
    int GetItemCount() const { return int(SendMessage(LVM_GETITEMCOUNT)); }
    bool SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    // State bits change only where mask has them set.
    bool SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const { return UINT(SendMessage(LVM_GETITEMSTATE, WPARAM(item), LPARAM(mask))); }
    // start -1 begins before the first item, and flags such as LVNI_SELECTED pick the next match;
    // the result is -1 when none is left, which ends a selection loop.
    int GetNextItem(int start, int flags) const { return int(SendMessage(LVM_GETNEXTITEM, WPARAM(start), MAKELPARAM(flags, 0))); }
    // The item a shift-click range starts from, or -1.
    int GetSelectionMark() const { return int(SendMessage(LVM_GETSELECTIONMARK)); }
    // partialOk TRUE accepts a partly visible item.
    bool EnsureVisible(int item, BOOL partialOk) { return SendMessage(LVM_ENSUREVISIBLE, WPARAM(item), partialOk) != 0; }
    bool GetItemRect(int item, RECT* r, UINT code) const;
    bool GetSubItemRect(int item, int subItem, int code, RECT* r) const;
    // Items first to last inclusive are marked for repainting, which happens when the window next
    // paints.
    bool RedrawItems(int first, int last) { return SendMessage(LVM_REDRAWITEMS, WPARAM(first), LPARAM(last)) != 0; }
    // wParam 0 lets exStyle replace every extended-style bit; the previous styles are returned.
    DWORD SetExtendedStyle(DWORD exStyle) { return DWORD(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(exStyle))); }
    DWORD GetExtendedStyle() const { return DWORD(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    bool SetBkColor(COLORREF c) { return SendMessage(LVM_SETBKCOLOR, 0, LPARAM(c)) != 0; }
    bool SetTextColor(COLORREF c) { return SendMessage(LVM_SETTEXTCOLOR, 0, LPARAM(c)) != 0; }
    // CLR_NONE makes the text background transparent.
    bool SetTextBkColor(COLORREF c) { return SendMessage(LVM_SETTEXTBKCOLOR, 0, LPARAM(c)) != 0; }
};

class CSliderCtrl : public CWnd {
public:
    bool Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return KvCreateControl(*this, TRACKBAR_CLASSW, L"", style, r, parent, id);
    }
    void SetRange(int min, int max, BOOL redraw = FALSE) {
        SendMessage(TBM_SETRANGEMIN, FALSE, min);
        // The minimum is set without redraw and the maximum carries the redraw flag, so the
        // control repaints at most once.
        SendMessage(TBM_SETRANGEMAX, redraw, max);
    }
    int GetRangeMin() const { return int(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return int(SendMessage(TBM_GETRANGEMAX)); }
    int GetPos() const { return int(SendMessage(TBM_GETPOS)); }
    // TRUE redraws the thumb at the new position at once.
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    // Ticks every freq positions, shown only on a slider with automatic ticks.
    void SetTicFreq(int freq) { SendMessage(TBM_SETTICFREQ, WPARAM(freq)); }
    // Both size setters return the previous size.
    int SetPageSize(int size) { return int(SendMessage(TBM_SETPAGESIZE, 0, size)); }
    int SetLineSize(int size) { return int(SendMessage(TBM_SETLINESIZE, 0, size)); }
};

class CProgressCtrl : public CWnd {
public:
    bool Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return KvCreateControl(*this, PROGRESS_CLASSW, L"", style, r, parent, id);
    }
    // The 16-bit form goes through the 32-bit message, so both forms set the range the same way.
    void SetRange(short lower, short upper) { SetRange32(lower, upper); }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, WPARAM(lower), LPARAM(upper)); }
    void GetRange(int& lower, int& upper) const {
        PBRANGE r = {};
        // The structure receives both limits, whatever wParam picks as the return value.
        SendMessage(PBM_GETRANGE, FALSE, LPARAM(&r));
        lower = r.iLow;
        upper = r.iHigh;
    }
    // Returns the previous position.
    int SetPos(int pos) { return int(SendMessage(PBM_SETPOS, WPARAM(pos))); }
    int GetPos() const { return int(SendMessage(PBM_GETPOS)); }
    COLORREF SetBarColor(COLORREF c) { return COLORREF(SendMessage(PBM_SETBARCOLOR, 0, LPARAM(c))); }
    // Both color setters return the previous color.
    COLORREF SetBkColor(COLORREF c) { return COLORREF(SendMessage(PBM_SETBKCOLOR, 0, LPARAM(c))); }
};

class CTabCtrl : public CWnd {
public:
    bool Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
        return KvCreateControl(*this, WC_TABCONTROLW, L"", style, r, parent, id);
    }
    int GetItemCount() const { return int(SendMessage(TCM_GETITEMCOUNT)); }
    // -1 when no tab is selected.
    int GetCurSel() const { return int(SendMessage(TCM_GETCURSEL)); }
    // Selecting a tab this way sends no selection-change notification, so a parent that swaps
    // pages on TCN_SELCHANGE must do that itself.
    int SetCurSel(int item) { return int(SendMessage(TCM_SETCURSEL, WPARAM(item))); }
    bool GetItemRect(int item, RECT* r) const { return SendMessage(TCM_GETITEMRECT, WPARAM(item), LPARAM(r)) != 0; }
    // larger: from a display rectangle to the window rectangle, else the other way.
    void AdjustRect(BOOL larger, RECT* r) { SendMessage(TCM_ADJUSTRECT, larger, LPARAM(r)); }
    // Adds a tab with text only and returns its index, or -1.
    int InsertItem(int item, const wchar_t* text);
};
