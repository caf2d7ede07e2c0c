/*
 * Builds the floating window's temperature lines and its start position from plain values.
 */
#include "ui/FloaterTexts.h"

namespace {

CString Degrees(float celsius, bool fahrenheit) {
    CString text;
    // Celsius to Fahrenheit with one decimal: 50.0 becomes "122.0 °F".
    if (fahrenheit) text.Format(L"%.1f \u00b0F", double(celsius * 9 / 5 + 32));
    else text.Format(L"%.1f \u00b0C", double(celsius));
    return text;
}

}  // namespace

CString FloaterCoreText(const float* temperature, bool fahrenheit) {
    CString text;
    for (int i = 0; i < 32; ++i) {
        if (temperature[i] < 0) continue;
        // The separator depends on the index, not on what came before: with core 0 missing and
        // core 1 at 45, the text starts " - 45.0 °C".
        if (i != 0) text += L" - ";
        text += Degrees(temperature[i], fahrenheit);
    }
    return text;
}

CString FloaterGpuText(const float* gpuTemperature, bool fahrenheit) {
    CString text;
    for (int i = 0; i < 8; ++i) {
        const float v = gpuTemperature[i];
        // The first value outside 1..200 ends the list, so later cards are not shown.
        if (v < 1 || v > 200) break;
        text += i == 0 ? L"  " L"  G: " : L" - ";
        text += Degrees(v, fahrenheit);
    }
    return text;
}

POINT FloaterStartPosition(int left, int top, int virtualWidth, int virtualHeight) {
    // Example: on a 1920x1080 virtual screen, left 1916 or top -6 gives (50, 50).
    if (left < -5 || top < -5 || left > virtualWidth - 5 || top > virtualHeight - 5) return {50, 50};
    return {left, top};
}
