// One of the program's pages in a modeless property sheet of its own: real windows for a
// test to drive as the user does.
#pragma once

#include <gtest/gtest.h>

#include "framework/PropertySheet.h"

#include <memory>

namespace kvtest {

template <class Page>
class PageInSheet {
public:
    PageInSheet() = default;
    PageInSheet(const PageInSheet&) = delete;
    PageInSheet& operator=(const PageInSheet&) = delete;
    ~PageInSheet() { Close(); }

    // A new page without a window yet, for the test to set up (or to make at the moment
    // the test needs it: a page's constructor may read the profile) before Open.
    Page& Make() {
        Close();
        m_page = std::make_unique<Page>();
        return *m_page;
    }
    // Creates the sheet around the page that Make gave, or a new one; style -1 keeps the
    // sheet's own.
    ::testing::AssertionResult Open(DWORD style = DWORD(-1)) { return OpenSheet(nullptr, style); }
    // The same with another page (the caller's) in front of this one; both have their
    // windows, and the front page stays in front.
    ::testing::AssertionResult OpenBehind(CPropertyPage* front) { return OpenSheet(front, DWORD(-1)); }
    // The sheet goes first: its window holds the page's.
    void Close() {
        m_sheet.reset();
        m_page.reset();
    }

    Page* operator->() const { return m_page.get(); }
    Page* get() const { return m_page.get(); }
    CPropertySheet* sheet() const { return m_sheet.get(); }

private:
    ::testing::AssertionResult OpenSheet(CPropertyPage* front, DWORD style) {
        if (m_sheet) Close();
        if (!m_page) m_page = std::make_unique<Page>();
        m_sheet = std::make_unique<CPropertySheet>(L"Kelvane");
        if (front) m_sheet->AddPage(front);
        m_sheet->AddPage(m_page.get());
        if (!m_sheet->Create(nullptr, style)) return ::testing::AssertionFailure() << "the sheet was not created";
        if (front) {
            // The sheet makes a page's window when the page first comes to the front.
            m_sheet->SetActivePage(m_page.get());
            m_sheet->SetActivePage(front);
        }
        if (!m_page->GetSafeHwnd()) return ::testing::AssertionFailure() << "the page has no window";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<Page> m_page;
    std::unique_ptr<CPropertySheet> m_sheet;
};

}  // namespace kvtest
