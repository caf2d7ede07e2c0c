// Burns processor time until it is killed; the throttle tests suspend and resume it.
#include <windows.h>

int main()
{
    volatile unsigned long long n = 0;
    for (;;)
        n = n + 1;
}
