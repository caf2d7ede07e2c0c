// Helpers of the GPU tests: the stand-in libraries' configuration and the application
// object's GPU pointers, both put back when a test ends.
#pragma once

#include "core/ZandrelCpuApp.h"

#include <windows.h>

#include <string>

namespace kvtest {

// Sets an environment variable of this process (the stand-ins read it on every call);
// a null value removes it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        char old[32768];
        DWORD n = GetEnvironmentVariableA(name, old, sizeof(old));
        m_had = n > 0 && n < sizeof(old);
        if (m_had) m_old.assign(old, n);
        SetEnvironmentVariableA(name, value);
    }
    ~ScopedEnv() { SetEnvironmentVariableA(m_name.c_str(), m_had ? m_old.c_str() : nullptr); }
    void Set(const char* value) { SetEnvironmentVariableA(m_name.c_str(), value); }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

constexpr char kNvapiConfig[] = "KV_STANDIN_NVAPI";
constexpr char kAdlConfig[] = "KV_STANDIN_ADL";

// Points the application object at the given GPU objects for one test.
class ScopedGpuObjects {
public:
    ScopedGpuObjects(Cnvidia* nvidia, CAmdAdl* amd)
        : m_nvidia(theApp.m_pNvidia), m_amd(theApp.m_pAmdAdl), m_gpu(theApp.m_pGpu) {
        theApp.m_pNvidia = nvidia;
        theApp.m_pAmdAdl = amd;
    }
    ~ScopedGpuObjects() {
        theApp.m_pNvidia = m_nvidia;
        theApp.m_pAmdAdl = m_amd;
        theApp.m_pGpu = m_gpu;
    }

private:
    Cnvidia* m_nvidia;
    CAmdAdl* m_amd;
    CGpu* m_gpu;
};

}  // namespace kvtest
