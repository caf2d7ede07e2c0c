// The eight colours of the floating window and their profile keys (section color),
// shared by the floating window, which reads them, and its colour dialog, which
// writes them.
#pragma once

#include "framework/afx.h"

enum FloaterColor {
    FLOATER_BACKGROUND,
    FLOATER_CPU_TEXT,
    FLOATER_GPU_TEXT,
    FLOATER_SEPARATOR,
    FLOATER_CPU_OUTER,
    FLOATER_CPU_INNER,
    FLOATER_GPU_OUTER,
    FLOATER_GPU_INNER,
    FLOATER_COLOR_COUNT
};

struct FloaterColors {
    COLORREF m_color[FLOATER_COLOR_COUNT];

    FloaterColors() { SetDefaults(); }
    void SetDefaults();
    // Each colour from its key, the default where none is stored.
    void Load();
    void Save(FloaterColor which) const;

    // The key ("f_background" ... "f_gpu_inner"; the separator's is spelled
    // "f_seperator") and the default of each colour.
    static const wchar_t* Key(FloaterColor which);
    static COLORREF Default(FloaterColor which);
};

// The size step of the floating window (floatingdlg/dimension) and the sizes it gives.
int FloaterFontHeight(int dimension);
int FloaterBarWidth(int fontHeight);
