#include "framework/PropertySheet.h"

#include "framework/App.h"

#include <cstring>

namespace {
// The sheet inside PropertySheetW on this thread: its callback carries no object.
thread_local CPropertySheet* t_creatingSheet = nullptr;

// Posted to a sheet that has ended, so that it is destroyed outside the handler that ended it.
UINT SheetEndedMessage() {
    static const UINT msg = RegisterWindowMessageW(L"KvPropertySheetEnded");
    return msg;
}

const int kStandardButtons[] = {IDOK, IDCANCEL, IDHELP, 0x3021 /* Apply */};
const int kApplyButton = 0x3021;
}  // namespace

CPropertyPage::CPropertyPage(UINT templateId, const wchar_t* caption) : CDialog(templateId) {
    if (caption) m_strCaption = caption;
}

PROPSHEETPAGEW CPropertyPage::PageRecord() {
    PROPSHEETPAGEW p = {};
    p.dwSize = sizeof(p);
    p.dwFlags = PSP_DEFAULT;
    if (!m_strCaption.IsEmpty()) {
        p.dwFlags |= PSP_USETITLE;
        p.pszTitle = m_strCaption.GetString();
    }
    p.hInstance = AfxGetInstanceHandle();
    p.pszTemplate = MAKEINTRESOURCEW(m_nIDTemplate);
    p.pfnDlgProc = &CPropertyPage::PageDlgProc;
    p.lParam = reinterpret_cast<LPARAM>(this);
    return p;
}

INT_PTR CALLBACK CPropertyPage::PageDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_INITDIALOG) return FALSE;
    // A page's create parameter is (a copy of) its page record, which carries the object.
    auto* rec = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
    return StartDialog(rec ? reinterpret_cast<CPropertyPage*>(rec->lParam) : nullptr, hwnd, wParam, lParam);
}

bool CPropertyPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (message == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (nm && nm->hwndFrom == ::GetParent(m_hWnd)) {
            switch (nm->code) {
            case PSN_SETACTIVE:
                result = OnSetActive() ? 0 : -1;
                return true;
            case PSN_KILLACTIVE:
                result = OnKillActive() ? FALSE : TRUE;
                return true;
            case PSN_APPLY:
                result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
                return true;
            case PSN_RESET:
                OnReset();
                result = 0;
                return true;
            default:
                break;
            }
        }
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

CPropertySheet::CPropertySheet(const wchar_t* caption, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), m_nStartPage(selectPage) {
    if (caption) m_strCaption = caption;
}

CPropertySheet::~CPropertySheet() {
    // The tab control goes with the sheet's window.
    m_tabCtrl.Detach();
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    page->m_pSheet = this;
    m_pages.push_back(page);
    if (m_hWnd) {
        PROPSHEETPAGEW rec = page->PageRecord();
        HPROPSHEETPAGE h = CreatePropertySheetPageW(&rec);
        if (h && !PropSheet_AddPage(m_hWnd, h)) DestroyPropertySheetPage(h);
    }
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[size_t(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(const CPropertyPage* page) const {
    for (size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i] == page) return int(i);
    return -1;
}

bool CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
    if (m_hWnd || m_pages.empty()) return false;
    if (parent) m_pParentWnd = parent;
    m_dwStyle = style;
    m_dwExStyle = exStyle;
    std::vector<PROPSHEETPAGEW> recs;
    for (CPropertyPage* p : m_pages) recs.push_back(p->PageRecord());

    PROPSHEETHEADERW h = {};
    h.dwSize = sizeof(h);
    h.dwFlags = PSH_MODELESS | PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    h.hwndParent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    h.hInstance = AfxGetInstanceHandle();
    h.pszCaption = m_strCaption.GetString();
    h.nPages = UINT(recs.size());
    h.nStartPage = m_nStartPage < h.nPages ? m_nStartPage : 0;
    h.ppsp = recs.data();
    h.pfnCallback = &CPropertySheet::SheetCallback;

    CPropertySheet* outer = t_creatingSheet;
    t_creatingSheet = this;
    INT_PTR r = PropertySheetW(&h);
    t_creatingSheet = outer;
    HWND hwnd = (r == 0 || r == -1) ? nullptr : reinterpret_cast<HWND>(r);
    if (!hwnd) {
        Detach();
        return false;
    }
    if (!m_hWnd && !SubclassWindow(hwnd)) return false;
    m_tabCtrl.Attach(PropSheet_GetTabControl(hwnd));
    // A modeless sheet has no OK, Cancel, Apply or Help: the program ends it itself
    // (PSM_PRESSBUTTON with Cancel). OK and Apply are also disabled, or Enter in any
    // field of a page would press the hidden default button and end the sheet.
    for (int id : kStandardButtons) {
        HWND b = ::GetDlgItem(hwnd, id);
        if (!b) continue;
        ::ShowWindow(b, SW_HIDE);
        if (id == IDOK || id == kApplyButton || id == IDHELP) ::EnableWindow(b, FALSE);
    }
    m_bCreated = true;
    OnInitDialog();
    return m_hWnd != nullptr;
}

int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT msg, LPARAM lParam) {
    CPropertySheet* sheet = t_creatingSheet;
    if (!sheet) return 0;
    if (msg == PSCB_PRECREATE && lParam) {
        sheet->OnPreCreate(reinterpret_cast<DLGTEMPLATE*>(lParam));
    } else if (msg == PSCB_INITIALIZED && hwnd && !sheet->m_hWnd) {
        // From here on the sheet's messages pass its map, also while its first page is built.
        sheet->SubclassWindow(hwnd);
    }
    return 0;
}

void CPropertySheet::OnPreCreate(DLGTEMPLATE* tmpl) {
    // Plain and extended templates keep style and extended style at different places,
    // and a template need not be aligned.
    BYTE* b = reinterpret_cast<BYTE*>(tmpl);
    WORD signature;
    std::memcpy(&signature, b + 2, sizeof(signature));
    bool extended = signature == 0xFFFF;
    BYTE* stylePos = b + (extended ? 12 : 0);
    BYTE* exStylePos = b + (extended ? 8 : 4);
    DWORD st, ex;
    std::memcpy(&st, stylePos, sizeof(st));
    std::memcpy(&ex, exStylePos, sizeof(ex));
    // The font bits say what follows in the template; they must stay as they are.
    const DWORD fontBits = DS_SETFONT | DS_FIXEDSYS;
    if (m_dwStyle == DWORD(-1)) {
        st |= WS_VISIBLE;
    } else {
        st = (m_dwStyle & ~fontBits) | (st & fontBits);
    }
    ex |= m_dwExStyle;
    std::memcpy(stylePos, &st, sizeof(st));
    std::memcpy(exStylePos, &ex, sizeof(ex));
}

bool CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return false;
    if (!m_hWnd) {
        m_nStartPage = UINT(index);
        return true;
    }
    return PropSheet_SetCurSel(m_hWnd, nullptr, index) && GetActiveIndex() == index;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    if (!m_hWnd) return GetPage(int(m_nStartPage));
    HWND cur = PropSheet_GetCurrentPageHwnd(m_hWnd);
    for (CPropertyPage* p : m_pages)
        if (cur && p->m_hWnd == cur) return p;
    return nullptr;
}

int CPropertySheet::GetActiveIndex() const {
    if (!m_hWnd) return int(m_nStartPage);
    return m_tabCtrl.m_hWnd ? m_tabCtrl.GetCurSel() : GetPageIndex(GetActivePage());
}

void CPropertySheet::SetTitle(const wchar_t* title) {
    m_strCaption = title ? title : L"";
    if (m_hWnd) PropSheet_SetTitle(m_hWnd, 0, m_strCaption.GetString());
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
    if (!m_hWnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return PropSheet_IsDialogMessage(m_hWnd, msg);
}

LRESULT CPropertySheet::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == SheetEndedMessage()) {
        // The object may be gone after this; touch nothing of it.
        if (m_hWnd && !PropSheet_GetCurrentPageHwnd(m_hWnd)) DestroyWindow();
        return 0;
    }
    LRESULT r = CWnd::WindowProc(msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        m_bCreated = false;
        m_bEndPosted = false;
        m_tabCtrl.Detach();
    } else {
        CheckEnded(msg);
    }
    return r;
}

void CPropertySheet::CheckEnded(UINT msg) {
    // A modeless sheet that was ended (OK, Cancel, Esc, PSM_PRESSBUTTON) has no current
    // page any more; its owner is to destroy it.
    if (!m_bCreated || m_bEndPosted || !m_hWnd) return;
    if (msg != WM_COMMAND && msg != PSM_PRESSBUTTON && msg != WM_CLOSE && msg != WM_SYSCOMMAND) return;
    if (PropSheet_GetCurrentPageHwnd(m_hWnd)) return;
    m_bEndPosted = true;
    PostMessage(SheetEndedMessage());
}
