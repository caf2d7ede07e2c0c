// Waits until it is killed; the throttle tests suspend and resume it. It computes
// nothing, so a test that holds it loads no processor.
#include <windows.h>

int main()
{
    Sleep(INFINITE);
    return 0;
}
