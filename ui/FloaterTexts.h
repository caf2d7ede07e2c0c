// What the floating window shows, built without a window: the two temperature texts
// and the start position brought back on screen.
#pragma once

#include "framework/afx.h"

// Cores 0-31 with a value (0 or more), each after " - " except core 0's, in the unit
// of the display; temperatures are in degrees Celsius.
CString FloaterCoreText(const float* temperature, bool fahrenheit);
// Graphics cards 0-7 in order while the Celsius value lies in 1..200: the first after
// "    G: ", the others after " - "; empty when card 0 has none.
CString FloaterGpuText(const float* gpuTemperature, bool fahrenheit);
// The stored position, or (50, 50) when it lies more than 5 pixels off the virtual
// screen of virtualWidth x virtualHeight.
POINT FloaterStartPosition(int left, int top, int virtualWidth, int virtualHeight);
