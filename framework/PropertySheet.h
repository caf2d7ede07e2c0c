// Property pages and the modeless property sheet that holds them, built on the
// system's own property sheet. Page windows are created when a page is first made
// active, as the system does; a page's object is found through its page record's lParam.
#pragma once

#include <vector>

#include "framework/Controls.h"
#include "framework/Dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    // The tab shows caption when given, else the template's caption.
    explicit CPropertyPage(UINT templateId, const wchar_t* caption = nullptr);
    // Takes effect for sheets created (or pages added) afterwards.
    void SetCaption(const wchar_t* caption) { m_strCaption = caption ? caption : L""; }

    // The page is about to be shown: FALSE keeps the sheet from showing it.
    virtual BOOL OnSetActive() { return TRUE; }
    // The page is about to be left: FALSE keeps it in front. Takes the values (UpdateData).
    virtual BOOL OnKillActive() { return UpdateData(TRUE); }
    // OK or Apply pressed: FALSE keeps the sheet open on this page.
    virtual BOOL OnApply() { return TRUE; }
    // Cancel pressed.
    virtual void OnReset() {}
    // Pages never end themselves: OK and Cancel belong to the sheet.
    void OnOK() override {}
    void OnCancel() override {}
    // Keys go to the sheet, which handles them for all its pages.
    BOOL PreTranslateMessage(MSG* msg) override { return FALSE; }

    // The sheet this page was added to, or null.
    CPropertySheet* GetSheet() const { return m_pSheet; }
    const CString& GetCaption() const { return m_strCaption; }

protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    friend class CPropertySheet;
    static INT_PTR CALLBACK PageDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    PROPSHEETPAGEW PageRecord();
    CString m_strCaption;
    CPropertySheet* m_pSheet = nullptr;
};

class CPropertySheet : public CWnd {
public:
    explicit CPropertySheet(const wchar_t* caption = nullptr, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    // Pages stay the caller's; add them before Create (later ones are added to the window too).
    void AddPage(CPropertyPage* page);
    // Creates the modeless sheet through the system's property sheet. style -1 keeps the
    // system's style and shows the window; any other style replaces it (WS_VISIBLE as given).
    // The standard buttons of a modeless sheet are hidden.
    bool Create(CWnd* parent = nullptr, DWORD style = DWORD(-1), DWORD exStyle = 0);

    // Called once the sheet and its first page exist, before Create returns.
    virtual BOOL OnInitDialog() { return TRUE; }

    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(const CPropertyPage* page) const;
    // Makes the page active, creating its window the first time.
    bool SetActivePage(int index);
    bool SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
    // The page in front (before Create: the one that will be), or null.
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // The sheet's tab control (attached, not subclassed); null before Create.
    CTabCtrl* GetTabControl() { return m_tabCtrl.m_hWnd ? &m_tabCtrl : nullptr; }
    void SetTitle(const wchar_t* title);
    // Presses a standard button (PSBTN_OK, PSBTN_CANCEL, ...).
    void PressButton(int button) { SendMessage(PSM_PRESSBUTTON, WPARAM(button)); }

    // Lets the sheet handle the keys of all its pages (Tab, Ctrl+Tab, Enter, Esc).
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CString m_strCaption;
    CWnd* m_pParentWnd = nullptr;

private:
    static int CALLBACK SheetCallback(HWND hwnd, UINT msg, LPARAM lParam);
    void OnPreCreate(DLGTEMPLATE* tmpl);
    void CheckEnded(UINT msg);

    std::vector<CPropertyPage*> m_pages;
    UINT m_nStartPage = 0;
    DWORD m_dwStyle = DWORD(-1);
    DWORD m_dwExStyle = 0;
    bool m_bCreated = false;  // Create has returned: the sheet may end
    bool m_bEndPosted = false;
    CTabCtrl m_tabCtrl;
};
