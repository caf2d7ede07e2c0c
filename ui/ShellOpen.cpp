/*
 * Routes shell verbs through a replaceable function pointer that defaults to ShellExecuteW in a
 * normal window.
 */
#include "ui/ShellOpen.h"

#include <shellapi.h>

namespace {
bool SystemShellExecute(const wchar_t* verb, const wchar_t* target) {
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, target, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}
}  // namespace

bool (*g_pfnShellExecute)(const wchar_t* verb, const wchar_t* target) = &SystemShellExecute;
