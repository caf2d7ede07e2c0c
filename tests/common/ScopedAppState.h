// Puts back what a test changes of the application object when the test's scope ends:
// the object pointers (so the next test never meets a page of this one), the regulator
// slots, the thread counts and the flags a test sets. Objects a test created itself are
// its own to delete; this only restores the fields.
#pragma once

#include "core/ZandrelCpuApp.h"

#include <atomic>
#include <functional>
#include <vector>

namespace kvtest {

class ScopedAppState {
public:
    ScopedAppState() {
        CZandrelCpuApp& a = theApp;
        Keep(a.m_pMainWnd, a.m_pSystemDriver, a.m_pMultiLanguage, a.m_pTranslation, a.m_pThreadProcess,
             a.m_pThreadRpc, a.m_pSettings, a.m_pCpuId, a.m_pProcessor, a.m_pDlgGeneralFloat, a.m_pDlgMain,
             a.m_pDlgTemperature, a.m_pDlgPrograms, a.m_pDlgLogging, a.m_pDlgGraphic, a.m_pDlgExpert, a.m_pDlgBoinc,
             a.m_pDlgExtern, a.m_pDlgGeneral, a.m_pDlgPreference, a.m_pDlgMail, a.m_pBoinc, a.m_pGpu, a.m_pNvidia,
             a.m_pAmdAdl, a.m_pTemperature, a.m_hInstanceMutex, a.m_iCpuThreads, a.m_iGpuThreads, a.m_bBoincFound,
             a.m_dCpuRegulator, a.m_bExitThreads, a.m_iCpuPercentage);
        for (auto& p : a.m_pThreadRegulatorCpu) Keep(p);
        for (auto& p : a.m_pThreadRegulatorGpu) Keep(p);
        for (auto& p : a.m_pDlgGraphicScalable) Keep(p);
    }
    ~ScopedAppState() {
        for (auto it = m_restore.rbegin(); it != m_restore.rend(); ++it) (*it)();
    }
    ScopedAppState(const ScopedAppState&) = delete;
    ScopedAppState& operator=(const ScopedAppState&) = delete;

private:
    template <class T>
    void Keep(T& field) {
        const T old = field;
        m_restore.push_back([&field, old] { field = old; });
    }
    template <class T>
    void Keep(std::atomic<T>& field) {
        const T old = field.load();
        m_restore.push_back([&field, old] { field.store(old); });
    }
    template <class T, class... Rest>
    void Keep(T& first, Rest&... rest) {
        Keep(first);
        Keep(rest...);
    }

    std::vector<std::function<void()>> m_restore;
};

}  // namespace kvtest
