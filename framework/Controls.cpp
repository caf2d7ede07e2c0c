/*
 * Holds the control-wrapper calls that need a buffer or a filled-in structure before their message
 * is sent, plus creation from a rectangle. Text reads size their buffer from the control's own
 * length message, or grow it. The list-view calls set only the mask bits their arguments ask for.
 */
#include "framework/Controls.h"

#include <vector>

bool KvCreateControl(CWnd& control, const wchar_t* className, const wchar_t* text, DWORD style,
                     const RECT& r, CWnd* parent, UINT id, DWORD exStyle) {
    // The rectangle becomes position and size in the parent's client coordinates; the child id
    // travels in the menu argument, as child windows take it.
    return control.CreateEx(exStyle, className, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                            parent ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(UINT_PTR(id)));
}

bool CListBox::GetText(int index, CString& text) const {
    text.Empty();
    int n = GetTextLen(index);
    if (n == LB_ERR) return false;
    // The reported length leaves out the terminator, hence one more character.
    std::vector<wchar_t> buf(size_t(n) + 1, L'\0');
    if (SendMessage(LB_GETTEXT, WPARAM(index), LPARAM(buf.data())) == LB_ERR) return false;
    text = buf.data();
    return true;
}

bool CComboBox::GetLBText(int index, CString& text) const {
    text.Empty();
    int n = GetLBTextLen(index);
    if (n == CB_ERR) return false;
    std::vector<wchar_t> buf(size_t(n) + 1, L'\0');
    if (SendMessage(CB_GETLBTEXT, WPARAM(index), LPARAM(buf.data())) == CB_ERR) return false;
    text = buf.data();
    return true;
}

int CListCtrl::InsertColumn(int col, const wchar_t* heading, int format, int width, int subItem) {
    LVCOLUMNW c = {};
    c.mask = LVCF_FMT | LVCF_TEXT;
    c.fmt = format;
    c.pszText = const_cast<wchar_t*>(heading ? heading : L"");
    // Width and subitem are set only when not negative, so the defaults leave both to the control.
    if (width >= 0) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (subItem >= 0) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = subItem;
    }
    return int(SendMessage(LVM_INSERTCOLUMNW, WPARAM(col), LPARAM(&c)));
}

int CListCtrl::GetColumnCount() const {
    HWND header = GetHeaderCtrl();
    // Without a header handle the count is zero.
    return header ? int(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int CListCtrl::InsertItem(int item, const wchar_t* text) {
    LVITEMW it = {};
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.pszText = const_cast<wchar_t*>(text ? text : L"");
    return int(SendMessage(LVM_INSERTITEMW, 0, LPARAM(&it)));
}

bool CListCtrl::SetItemText(int item, int subItem, const wchar_t* text) {
    LVITEMW it = {};
    // LVM_SETITEMTEXTW takes the item from wParam; only the subitem and text in the structure
    // count.
    it.iSubItem = subItem;
    it.pszText = const_cast<wchar_t*>(text ? text : L"");
    return SendMessage(LVM_SETITEMTEXTW, WPARAM(item), LPARAM(&it)) != 0;
}

CString CListCtrl::GetItemText(int item, int subItem) const {
    // The control copies at most the buffer; grow until the text fits with room to spare.
    for (int size = 256;; size *= 2) {
        std::vector<wchar_t> buf(size_t(size), L'\0');
        LVITEMW it = {};
        it.iSubItem = subItem;
        it.pszText = buf.data();
        it.cchTextMax = size;
        int n = int(SendMessage(LVM_GETITEMTEXTW, WPARAM(item), LPARAM(&it)));
        // A count of size - 1 may mean the text was cut, so the buffer doubles: a 300-character
        // text reads 255 from 256, then 300 from 512. At 1 << 20 the loop stops with what fits; a
        // negative count gives empty text.
        if (n < size - 1 || size >= (1 << 20)) return CString(buf.data(), n < 0 ? 0 : n);
    }
}

bool CListCtrl::SetItemData(int item, DWORD_PTR data) {
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    it.lParam = LPARAM(data);
    return SendMessage(LVM_SETITEMW, 0, LPARAM(&it)) != 0;
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    // A failed read gives 0, which cannot be told apart from stored data of 0.
    if (!SendMessage(LVM_GETITEMW, 0, LPARAM(&it))) return 0;
    return DWORD_PTR(it.lParam);
}

bool CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEMW it = {};
    it.state = state;
    it.stateMask = mask;
    return SendMessage(LVM_SETITEMSTATE, WPARAM(item), LPARAM(&it)) != 0;
}

bool CListCtrl::GetItemRect(int item, RECT* r, UINT code) const {
    // The message takes the portion code in the rectangle's left member on entry and overwrites it
    // with the result.
    r->left = LONG(code);
    return SendMessage(LVM_GETITEMRECT, WPARAM(item), LPARAM(r)) != 0;
}

bool CListCtrl::GetSubItemRect(int item, int subItem, int code, RECT* r) const {
    r->top = subItem;
    r->left = code;
    return SendMessage(LVM_GETSUBITEMRECT, WPARAM(item), LPARAM(r)) != 0;
}

int CTabCtrl::InsertItem(int item, const wchar_t* text) {
    TCITEMW it = {};
    it.mask = TCIF_TEXT;
    it.pszText = const_cast<wchar_t*>(text ? text : L"");
    return int(SendMessage(TCM_INSERTITEMW, WPARAM(item), LPARAM(&it)));
}
