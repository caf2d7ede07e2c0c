/* Which trace calls go out: plain C without kernel headers, so the driver and the
   user-mode tests build the same gate. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Flag bits: 1 driver and file events, 2 read and write, 4 device control. */
#define KV_TRACE_DRIVER 1
#define KV_TRACE_RW 2
#define KV_TRACE_IOCTL 4
/* Levels: failures at 2, everything else at 5. */
#define KV_LEVEL_ERROR 2
#define KV_LEVEL_VERBOSE 5

/* Nonzero when a call with this flag and level goes out: tracing runs, its flag is
   among the flags switched on and its level is at most the level switched on. */
int kv_trace_passes(unsigned long flagsOn, unsigned long levelOn, int tracing, unsigned long flag,
                    unsigned long level);

#ifdef __cplusplus
}
#endif
