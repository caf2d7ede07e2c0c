#include "driver/user/ScriptedKernel.h"

namespace heatprobe {

std::vector<ScriptedKernel::Event> ScriptedKernel::Ops(char op) const
{
    // Keeps the matching events in the order they were recorded.
    std::vector<Event> r;
    for (const Event& e : events)
        if (e.op == op)
            r.push_back(e);
    return r;
}

void ScriptedKernel::Record(char op, int pid)
{
    // Waits are left out here because SleepOnTimer counts its own waits under the lock.
    if (lockDepth > 0 && op != 'W')
        ++opsUnderLock;
    events.push_back({now, op, pid});
}

void ScriptedKernel::LockThrottle() { ++lockDepth; }
void ScriptedKernel::UnlockThrottle() { --lockDepth; }

bool ScriptedKernel::QueryVersion(unsigned* maj, unsigned* min)
{
    *maj = major;
    *min = minor;
    return versionOk;
}

bool ScriptedKernel::CreateSystemThread(void (*entry)(void*), void* context, void** waitable, bool* referenced)
{
    // Every creation attempt takes a slot, failures included, so failCreate holding 1 fails the
    // second call.
    unsigned slot = m_slotCreating++;
    *waitable = nullptr;
    *referenced = false;
    if (failCreate.count(slot))
        return false;
    threadContexts.push_back(context);
    *referenced = failReference.count(slot) == 0;
    *waitable = context;
    return true;
}

void ScriptedKernel::SleepOnTimer(TimerStorage*, long long due)
{
    // For due -20,000,000, ticks is 20,000,000. The event records 2000 ms, now advances by
    // 20,000,000 ticks, and onWait sees the new time.
    long long ticks = due < 0 ? -due : due;
    if (lockDepth > 0)
        ++opsUnderLock;
    events.push_back({now, 'W', int(ticks / 10000)});
    now += ticks;
    if (onWait)
        onWait(now);
}

Status ScriptedKernel::OpenProcessByPid(int pid, void** handle)
{
    *handle = nullptr;
    if (!livePids.count(pid))
        return Status(0xC000000BL);  // invalid client id
    // Handle values step by 4 per successful open. A failed open records no event.
    void* h = reinterpret_cast<void*>(m_nextHandle);
    m_nextHandle += 4;
    m_handles[h] = pid;
    *handle = h;
    Record('O', pid);
    return kStatusSuccess;
}

Status ScriptedKernel::SuspendProcessByHandle(void* handle)
{
    // An unknown handle is recorded with pid -1. Suspend and resume both return the same scripted
    // suspendStatus.
    Record('S', m_handles.count(handle) ? m_handles[handle] : -1);
    return suspendStatus;
}

Status ScriptedKernel::ResumeProcessByHandle(void* handle)
{
    Record('R', m_handles.count(handle) ? m_handles[handle] : -1);
    return suspendStatus;
}

void ScriptedKernel::CloseProcessHandle(void* handle)
{
    auto it = m_handles.find(handle);
    // A close is recorded even for an unknown handle, with pid -1.
    Record('C', it == m_handles.end() ? -1 : it->second);
    if (it != m_handles.end())
        m_handles.erase(it);
}

bool ScriptedKernel::IsCriticalProcess(void* handle)
{
    auto it = m_handles.find(handle);
    return it != m_handles.end() && criticalPids.count(it->second) != 0;
}

void ScriptedKernel::PinToProcessor(unsigned cpu, AffinitySave* save)
{
    if (!save->pinned) {
        save->previous = 1ull << currentCpu;
        save->pinned = true;
    }
    pins.push_back(1ull << cpu);
    currentCpu = cpu;
}

void ScriptedKernel::RestoreAffinity(AffinitySave* save)
{
    if (save->pinned) {
        ++restores;
        // currentCpu moves back only when the saved mask has a single bit set; any other mask
        // leaves it unchanged.
        for (unsigned i = 0; i < 64; ++i)
            if (save->previous == (1ull << i))
                currentCpu = i;
    }
    save->pinned = false;
}

bool ScriptedKernel::ReadMsr(unsigned reg, unsigned* low, unsigned* high)
{
    *low = 0;
    *high = 0;
    // With msr[reg] = 100 read on CPU 3, low comes back as 103.
    auto it = msr.find(reg);
    if (it == msr.end())
        return false;
    *low = it->second + currentCpu;  // tells the processor it was read on
    return true;
}

unsigned ScriptedKernel::ReadPciConfig(unsigned bus, unsigned slot, unsigned offset, unsigned char* buffer,
                                       unsigned length)
{
    lastPciOffset = offset;
    lastPciLength = length;
    pciReads.push_back({bus, slot, offset, length});
    // The key packs bus and slot: bus 1, slot 2 gives 0x102. Copying stops at whichever ends
    // first, so offset 250 with length 8 over 256 stored bytes returns 6.
    auto it = pci.find(bus << 8 | slot);
    if (it == pci.end())
        return 0;
    unsigned n = 0;
    for (; n < length && offset + n < it->second.size(); ++n)
        buffer[n] = it->second[offset + n];
    return n;
}

unsigned ScriptedKernel::GroupProcessorCount(unsigned group)
{
    // A group past the configured list yields 0 processors.
    return group < groups.size() ? groups[group] : 0;
}

}  // namespace heatprobe
