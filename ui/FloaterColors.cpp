/*
 * Holds the floating window's colours in an array indexed by FloaterColor, next to a table that
 * gives each colour its profile key and default, and derives the window's font and bar sizes from
 * its size step.
 */
#include "ui/FloaterColors.h"

namespace {

const wchar_t* const kSection = L"color";

struct ColorKey {
    const wchar_t* key;
    COLORREF value;
};
// Entries follow the FloaterColor order, since every lookup indexes this table by the enum value.
const ColorKey kKeys[FLOATER_COLOR_COUNT] = {
    {L"f_background", RGB(234, 234, 234)}, {L"f_cpu_text", 0},          {L"f_gpu_text", RGB(160, 160, 160)},
    {L"f_seperator", RGB(180, 180, 180)},  {L"f_cpu_outer", 0xFFFFFF},  {L"f_cpu_inner", 0},
    {L"f_gpu_outer", 0xFFFFFF},            {L"f_gpu_inner", RGB(164, 164, 164)},
};

}  // namespace

const wchar_t* FloaterColors::Key(FloaterColor which) { return kKeys[which].key; }

COLORREF FloaterColors::Default(FloaterColor which) { return kKeys[which].value; }

void FloaterColors::SetDefaults() {
    for (int i = 0; i < FLOATER_COLOR_COUNT; ++i) m_color[i] = kKeys[i].value;
}

void FloaterColors::Load() {
    CWinApp* app = AfxGetApp();
    for (int i = 0; i < FLOATER_COLOR_COUNT; ++i)
        m_color[i] = app ? COLORREF(app->GetProfileInt(kSection, kKeys[i].key, int(kKeys[i].value))) : kKeys[i].value;
}

void FloaterColors::Save(FloaterColor which) const {
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kSection, kKeys[which].key, int(m_color[which]));
}

// Example: dimension 0 gives 11 and 3 gives 17; the bar is half the font height but at least 2, so
// 17 gives 8.
int FloaterFontHeight(int dimension) { return dimension * 2 + 11; }

int FloaterBarWidth(int fontHeight) { return fontHeight / 2 < 2 ? 2 : fontHeight / 2; }
