/* The trace gate. */
#include "driver/TraceGate.h"

/* With flagsOn 5 and levelOn 2, only driver and control failures pass. */
int kv_trace_passes(unsigned long flagsOn, unsigned long levelOn, int tracing, unsigned long flag,
                    unsigned long level)
{
    return tracing && (flag & flagsOn) != 0 && level <= levelOn;
}
