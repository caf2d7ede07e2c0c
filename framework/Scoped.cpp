/*
 * Measures how many bytes from a mapped view's start can be read, by walking VirtualQuery regions
 * while they stay committed and belong to the view's allocation.
 */
#include "framework/Scoped.h"

size_t CommittedViewSize(const void* view) {
    if (!view) return 0;
    const BYTE* start = static_cast<const BYTE*>(view);
    MEMORY_BASIC_INFORMATION first = {};
    if (!VirtualQuery(start, &first, sizeof first)) return 0;
    size_t size = 0;
    MEMORY_BASIC_INFORMATION info = first;
    // Consecutive committed regions of the same view.
    while (info.State == MEM_COMMIT && info.AllocationBase == first.AllocationBase && info.RegionSize > 0) {
        // The first region may begin before start, so only its bytes from start onward are
        // counted; each later region begins exactly at start + size and adds its full size.
        size += info.RegionSize - size_t(start + size - static_cast<const BYTE*>(info.BaseAddress));
        if (!VirtualQuery(start + size, &info, sizeof info)) break;
    }
    return size;
}
