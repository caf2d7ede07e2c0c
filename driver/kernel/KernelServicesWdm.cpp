// The logic's kernel services over the kernel primitives, and the logic's entry
// points for the frame.
#include "driver/CommandInterpreter.h"
#include "driver/ThrottleThreads.h"
#include "driver/kernel/KernelPrimitives.h"

// Placement new hands back the storage it is given, so kv_logic_init can run the services
// constructor on the static bytes of g_servicesStorage without any heap.
inline void* operator new(decltype(sizeof(0)), void* where) noexcept { return where; }
// No C++ runtime in the kernel image.
extern "C" void __cxa_pure_virtual() {}

namespace heatprobe {
namespace {

// Maps each IKernelServices call onto one kvk_ primitive and turns the primitives' int results
// into bool. The only state it keeps is the two process routines looked up by FindProcessRoutines.
class KernelServicesWdm final : public IKernelServices {
public:
    void LockThrottle() override { kvk_lock_throttle(); }
    void UnlockThrottle() override { kvk_unlock_throttle(); }
    bool QueryVersion(unsigned* major, unsigned* minor) override { return kvk_query_version(major, minor) != 0; }
    // Returns how many of the two routines were not found: 0 when both resolve, 2 when neither
    // does. Suspend and resume pass the stored pointers straight to kvk_call_process_routine, so
    // they depend on this lookup having run first.
    unsigned FindProcessRoutines() override
    {
        m_suspend = kvk_system_routine(L"PsSuspendProcess");
        m_resume = kvk_system_routine(L"PsResumeProcess");
        return (m_suspend == nullptr ? 1u : 0u) + (m_resume == nullptr ? 1u : 0u);
    }
    bool CreateSystemThread(void (*entry)(void*), void* context, void** waitable, bool* referenced) override
    {
        // The primitive reports the reference as an int, which is turned into the interface's
        // bool.
        int ref = 0;
        bool ok = kvk_create_thread(entry, context, waitable, &ref) != 0;
        *referenced = ref != 0;
        return ok;
    }
    void WaitForThread(void* waitable) override { kvk_wait_thread(waitable); }
    void InitTimer(TimerStorage* timer) override { kvk_init_timer(timer->bytes, sizeof(timer->bytes)); }
    void SleepOnTimer(TimerStorage* timer, long long due) override { kvk_sleep_on_timer(timer->bytes, due); }
    void CancelTimer(TimerStorage* timer) override { kvk_cancel_timer(timer->bytes); }
    Status OpenProcessByPid(int pid, void** handle) override { return kvk_open_process(pid, handle); }
    Status SuspendProcessByHandle(void* handle) override { return kvk_call_process_routine(m_suspend, handle); }
    Status ResumeProcessByHandle(void* handle) override { return kvk_call_process_routine(m_resume, handle); }
    void CloseProcessHandle(void* handle) override { kvk_close_handle(handle); }
    bool IsCriticalProcess(void* handle) override { return kvk_is_critical_process(handle) != 0; }
    unsigned long long ActiveProcessorMask() override { return kvk_active_mask(); }
    // Only the first pin of a save records the earlier mask. Pinning to CPU 2 and then CPU 5 keeps
    // the mask from before CPU 2, and RestoreAffinity returns to that mask. The shift needs cpu
    // below 64.
    void PinToProcessor(unsigned cpu, AffinitySave* save) override
    {
        unsigned long long previous = kvk_set_affinity(1ull << cpu);
        if (!save->pinned) {
            save->previous = previous;
            save->pinned = true;
        }
    }
    // Reverts only when a pin was recorded. Clearing the flag makes a second restore do nothing.
    void RestoreAffinity(AffinitySave* save) override
    {
        if (save->pinned)
            kvk_revert_affinity(save->previous);
        save->pinned = false;
    }
    unsigned CurrentProcessor() override { return kvk_current_processor(); }
    bool ReadMsr(unsigned reg, unsigned* low, unsigned* high) override { return kvk_read_msr(reg, low, high) != 0; }
    unsigned ReadPciConfig(unsigned bus, unsigned slot, unsigned offset, unsigned char* buffer,
                           unsigned length) override
    {
        return kvk_read_pci(bus, slot, offset, buffer, length);
    }
    unsigned GroupProcessorCount(unsigned group) override { return kvk_group_processor_count(group); }

private:
    void* m_suspend = nullptr;
    void* m_resume = nullptr;
};

// Static storage, zero at load; the services object is built in place at entry.
DriverGlobals g_driver;
// Raw bytes aligned and sized for the class. g_driver.services stays null until kv_logic_init
// builds the object here.
alignas(16) unsigned char g_servicesStorage[sizeof(KernelServicesWdm)];

}  // namespace
}  // namespace heatprobe

using namespace heatprobe;

// The primitives are set up first, then the services object, and only then is the throttle state
// cleared, because that step runs with the services in place.
extern "C" void kv_logic_init(void)
{
    kvk_init();
    g_driver.services = new (g_servicesStorage) KernelServicesWdm();
    ClearThrottleState(g_driver);
}

extern "C" kvk_status kv_logic_device_control(unsigned long code, const void* in, unsigned long inLength, void* out,
                                              unsigned long outLength, unsigned long* information)
{
    return ServeDeviceControl(g_driver, code, in, inLength, out, outLength, information);
}

// The null check keeps cleanup from touching throttle state when init never ran. g_driver is zero
// at load, so services starts out null.
extern "C" void kv_logic_cleanup(void)
{
    if (g_driver.services != nullptr)
        StopThrottling(g_driver);
}

// Same guard as cleanup: releasing on close needs the services object that init builds.
extern "C" void kv_logic_handle_closed(void)
{
    if (g_driver.services != nullptr)
        ReleaseOnClose(g_driver);
}

// Turns the bool check into 0 or 1 for the C caller.
extern "C" int kv_logic_safe_name(const wchar_t* name, unsigned units)
{
    return IsSafeBackingName(name, units) ? 1 : 0;
}
