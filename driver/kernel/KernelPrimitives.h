/* The kernel calls the shared logic needs, as a plain C interface: the DDK headers
   build only as C, the logic is C++. Implemented in KernelPrimitives.c. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef long kvk_status;

void kvk_init(void);
void kvk_lock_throttle(void);
void kvk_unlock_throttle(void);
int kvk_query_version(unsigned* major, unsigned* minor);
void* kvk_system_routine(const wchar_t* name);
/* Creates a system thread running entry(context); *waitable is what kvk_wait_thread
   takes; *referenced tells whether the thread object was referenced. */
int kvk_create_thread(void (*entry)(void*), void* context, void** waitable, int* referenced);
void kvk_wait_thread(void* waitable);
void kvk_init_timer(void* storage, unsigned size);
void kvk_sleep_on_timer(void* storage, long long due);
void kvk_cancel_timer(void* storage);
kvk_status kvk_open_process(int pid, void** handle);
/* routine: PsSuspendProcess or PsResumeProcess; null gives STATUS_NOT_SUPPORTED. */
kvk_status kvk_call_process_routine(void* routine, void* handle);
void kvk_close_handle(void* handle);
/* Nonzero when the process is marked critical (its end stops the system). */
int kvk_is_critical_process(void* handle);
unsigned long long kvk_active_mask(void);
unsigned long long kvk_set_affinity(unsigned long long mask);
void kvk_revert_affinity(unsigned long long previous);
unsigned kvk_current_processor(void);
int kvk_read_msr(unsigned reg, unsigned* low, unsigned* high);
unsigned kvk_read_pci(unsigned bus, unsigned slot, unsigned offset, unsigned char* buffer, unsigned length);
unsigned kvk_group_processor_count(unsigned group);

/* The shared logic, called by the frame. */
void kv_logic_init(void);
kvk_status kv_logic_device_control(unsigned long code, const void* in, unsigned long inLength, void* out,
                                   unsigned long outLength, unsigned long* information);
void kv_logic_cleanup(void);
void kv_logic_handle_closed(void);
int kv_logic_safe_name(const wchar_t* name, unsigned units);

#ifdef __cplusplus
}
#endif
