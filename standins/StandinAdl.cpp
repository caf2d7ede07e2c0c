// Stand-in for AMD's ADL (built twice, as atiadlxx.dll and atiadlxy.dll), for tests:
// adapters, names, temperatures, activity and failing calls come from the environment
// variable KV_STANDIN_ADL (StandinConfig.h):
//   absent | only_xy | init_fail | count_fail | adapters_reported=N
//   adapter=index:<n>,name:<text>,active:<0|1>,present:<0|1>,temp:<millidegrees>,
//           activity:<%>,fail:active+temp+activity
// Without the variable (or with absent) neither library loads; with only_xy only the
// atiadlxy.dll copy loads.
#include "sensing/GpuVendorApi.h"
#include "standins/StandinConfig.h"

#include <algorithm>
#include <cstring>

namespace {
const char kVariable[] = "KV_STANDIN_ADL";

// Parses the variable afresh on every call, so a test can change an adapter's behaviour between
// calls without reloading the library.
standin::Config Cfg() { return standin::ReadConfig(kVariable); }

// Returns the first adapter item whose index field equals index. An item without an index field
// reads as -1, so it matches only a request for -1.
const standin::Item* AdapterOf(const standin::Config& c, int index) {
    for (const standin::Item* a : c.All("adapter"))
        if (a->Int("index", -1) == index) return a;
    return nullptr;
}

// Decides by this loaded copy's own file name. It is true when the base name starts with atiadlxx
// in any letter case; for example, ATIADLXX.dll gives true and atiadlxy.dll gives false.
bool IsXxCopy(HINSTANCE self) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(self, path, MAX_PATH);
    const char* base = std::strrchr(path, '\\');
    // Without a backslash in the path, the whole path counts as the base name.
    base = base ? base + 1 : path;
    return _strnicmp(base, "atiadlxx", 8) == 0;
}
}  // namespace

extern "C" {

__declspec(dllexport) adl::Status __cdecl ADL_Main_Control_Create(adl::AllocateFn allocate, int) {
    // Fails on init_fail or a missing allocator. Otherwise it succeeds only when the caller's
    // allocator returns a non-null block.
    if (Cfg().Has("init_fail") || !allocate) return adl::kErr;
    return allocate(16) ? adl::kOk : adl::kErr;
}

__declspec(dllexport) adl::Status __cdecl ADL_Main_Control_Destroy() { return adl::kOk; }

__declspec(dllexport) adl::Status __cdecl ADL_Adapter_NumberOfAdapters_Get(int* count) {
    standin::Config c = Cfg();
    if (c.Has("count_fail")) return adl::kErr;
    *count = int(c.Int("adapters_reported", long(c.All("adapter").size())));
    return adl::kOk;
}

__declspec(dllexport) adl::Status __cdecl ADL_Adapter_AdapterInfo_Get(adl::AdapterInfo* info, int bytes) {
    standin::Config c = Cfg();
    auto adapters = c.All("adapter");
    // Fills only as many whole records as the caller's byte count holds. A buffer of 2.5 records
    // fills 2, and a zero or negative count fills none.
    size_t room = bytes > 0 ? size_t(bytes) / sizeof(adl::AdapterInfo) : 0;
    for (size_t j = 0; j < std::min(room, adapters.size()); ++j) {
        adl::AdapterInfo& r = info[j];
        std::memset(&r, 0, sizeof(r));
        r.size = int32_t(sizeof(r));
        // An adapter without an index field takes its position j in the list.
        r.adapterIndex = int32_t(adapters[j]->Int("index", long(j)));
        std::string name = adapters[j]->Field("name", "Stand-in Radeon");
        // A name that fills its field comes back unterminated, as the worst case.
        std::memset(r.adapterName, 'X', sizeof(r.adapterName));
        std::memcpy(r.adapterName, name.c_str(), std::min(name.size() + 1, sizeof(r.adapterName)));
        // present defaults to 1 when the field is not given.
        r.present = int32_t(adapters[j]->Int("present", 1));
    }
    return adl::kOk;
}

__declspec(dllexport) adl::Status __cdecl ADL_Adapter_Active_Get(int index, int* active) {
    standin::Config c = Cfg();
    const standin::Item* a = AdapterOf(c, index);
    // An unknown index or fail:active gives an error; active otherwise defaults to 1.
    if (!a || a->Fails("active")) return adl::kErr;
    *active = int(a->Int("active", 1));
    return adl::kOk;
}

__declspec(dllexport) adl::Status __cdecl ADL_Overdrive5_Temperature_Get(int index, int controller,
                                                                        adl::Temperature* t) {
    standin::Config c = Cfg();
    const standin::Item* a = AdapterOf(c, index);
    if (!a || a->Fails("temp") || controller != 0 || !t) return -8;  // not supported
    // Only controller 0 is answered; temp is taken as millidegrees and defaults to 55000.
    t->temperature = int32_t(a->Int("temp", 55000));
    return adl::kOk;
}

__declspec(dllexport) adl::Status __cdecl ADL_Overdrive5_CurrentActivity_Get(int index, int32_t* activity) {
    standin::Config c = Cfg();
    const standin::Item* a = AdapterOf(c, index);
    // The caller must store the structure's byte size, kActivityWords * 4, in the first word, or
    // the call fails. Only the percent word is written.
    if (!a || a->Fails("activity") || !activity || activity[0] != adl::kActivityWords * 4) return adl::kErr;
    activity[adl::kActivityWordPercent] = int32_t(a->Int("activity", 0));
    return adl::kOk;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    standin::Config c = Cfg();
    // Returning FALSE on process attach makes the load fail. Without the variable, or with absent,
    // neither copy loads; with only_xy the atiadlxx copy refuses, so a caller trying both finds
    // only atiadlxy.
    if (!c.present || c.Has("absent")) return FALSE;
    if (c.Has("only_xy") && IsXxCopy(self)) return FALSE;
    return TRUE;
}
