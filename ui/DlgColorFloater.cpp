/*
 * Edits the eight colours and the size step of the floating window. OnInitDialog applies
 * translations, loads the colours into m_colors and reads the stored size. Each colour pick, and
 * the defaults button, saves to the profile, refreshes the swatches and sends
 * UWM_FLOATER_COLORS_CHANGED synchronously to the floating window. The slider stores its position
 * under floatingdlg/dimension and notifies the floating window the same way.
 */
#include "ui/DlgColorFloater.h"

#include "core/Messages.h"
#include "core/Translation.h"
#include "core/ZandrelCpuApp.h"
#include "ui/ColorChooser.h"
#include "ui/DlgFloaterSmall.h"
#include "ui/DlgMain.h"

const int CDlgColorFloater::kColorButton[FLOATER_COLOR_COUNT] = {1196, 1197, 1198, 1199, 1200, 1202, 1203, 1204};
const int CDlgColorFloater::kSwatch[FLOATER_COLOR_COUNT] = {1208, 1210, 1213, 1215, 1217, 1219, 1221, 1223};

BEGIN_MESSAGE_MAP(CDlgColorFloater, CDialog)
    ON_WM_HSCROLL()
    ON_COMMAND_RANGE(1196, 1204, &CDlgColorFloater::OnColorButton)
    ON_BN_CLICKED(kDefaultButton, &CDlgColorFloater::OnDefaults)
END_MESSAGE_MAP()

void CDlgColorFloater::OnColorButton(UINT id) {
    // Maps a command id to its colour index; an id in the 1196 to 1204 range that is not in
    // kColorButton, such as 1201, does nothing.
    for (int i = 0; i < FLOATER_COLOR_COUNT; ++i)
        if (int(id) == kColorButton[i]) OnPickColor(FloaterColor(i));
}

void CDlgColorFloater::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    for (int i = 0; i < FLOATER_COLOR_COUNT; ++i) DDX_Control(dx, kSwatch[i], m_swatch[i]);
    DDX_Control(dx, kSlider, m_slider);
}

BOOL CDlgColorFloater::OnInitDialog() {
    CDialog::OnInitDialog();
    // Size steps 0 to 20, the values stored under floatingdlg/dimension.
    m_slider.SetRange(0, 20);
    struct Caption {
        int id;
        int text;
    };
    const Caption captions[] = {
        {kColorButton[FLOATER_BACKGROUND], TEXT_DIALOG_FLOATER_COLOR_BACKGROUND},
        {kColorButton[FLOATER_CPU_TEXT], TEXT_DIALOG_FLOATER_COLOR_CPU_TEXT},
        {kColorButton[FLOATER_GPU_TEXT], TEXT_DIALOG_FLOATER_COLOR_GPU_TEXT},
        {kColorButton[FLOATER_SEPARATOR], TEXT_DIALOG_FLOATER_COLOR_SEPERATOR},
        {kColorButton[FLOATER_CPU_OUTER], TEXT_DIALOG_FLOATER_COLOR_CPU_OUTER},
        {kColorButton[FLOATER_CPU_INNER], TEXT_DIALOG_FLOATER_COLOR_CPU_INNER},
        {kColorButton[FLOATER_GPU_OUTER], TEXT_DIALOG_FLOATER_COLOR_GPU_OUTER},
        {kColorButton[FLOATER_GPU_INNER], TEXT_DIALOG_FLOATER_COLOR_GPU_INNER},
        {kDefaultButton, TEXT_DIALOG_FLOATER_COLOR_DEFAULT},
        {kSizeLabel, TEXT_DIALOG_FLOATER_SIZE},
    };
    // An empty translation keeps the template's caption.
    if (*TranslatedText(TEXT_DIALOG_FLOATER_COLOR_GROUP)) SetWindowText(TranslatedText(TEXT_DIALOG_FLOATER_COLOR_GROUP));
    for (const Caption& c : captions)
        if (*TranslatedText(c.text)) SetDlgItemText(c.id, TranslatedText(c.text));

    m_colors.Load();
    // This dialog's default differs from the floating window's 4 until the key is written.
    m_iDimension = theApp.GetProfileInt(L"floatingdlg", L"dimension", 0);
    m_slider.SetPos(m_iDimension);
    SetDlgItemInt(kSizeText, UINT(m_iDimension));
    RefreshSwatches();
    return TRUE;
}

void CDlgColorFloater::RefreshSwatches() {
    // The swatches draw only their m_color, so they are refreshed from m_colors after each load or
    // change.
    for (int i = 0; i < FLOATER_COLOR_COUNT; ++i) m_swatch[i].m_color = m_colors.m_color[i];
    Invalidate(TRUE);
    for (int i = 1; i < FLOATER_COLOR_COUNT; ++i)
        if (m_swatch[i].m_hWnd) m_swatch[i].Invalidate(FALSE);
}

void CDlgColorFloater::TellFloater() {
    CDlgMain* main = theApp.m_pDlgMain;
    // SendMessage waits while the floating window handles the change; nothing is sent when that
    // window does not exist.
    if (main && main->m_pDlgFloaterSmall && main->m_pDlgFloaterSmall->m_hWnd)
        main->m_pDlgFloaterSmall->SendMessage(UWM_FLOATER_COLORS_CHANGED, 0, 0);
}

bool CDlgColorFloater::PickColor(COLORREF& color) {
    static COLORREF custom[16] = {};
    return ChooseSystemColor(color, custom);
}

void CDlgColorFloater::OnPickColor(FloaterColor which) {
    COLORREF color = m_colors.m_color[which];
    if (!PickColor(color)) return;
    m_colors.m_color[which] = color;
    // Only the changed colour is written.
    m_colors.Save(which);
    RefreshSwatches();
    TellFloater();
}

void CDlgColorFloater::OnDefaults() {
    m_colors.SetDefaults();
    // All eight colours are written, so the profile matches the restored defaults.
    for (int i = 0; i < FLOATER_COLOR_COUNT; ++i) m_colors.Save(FloaterColor(i));
    RefreshSwatches();
    TellFloater();
}

void CDlgColorFloater::OnHScroll(UINT code, UINT, CWnd*) {
    const int position = m_slider.GetPos();
    SetDlgItemInt(kSizeText, UINT(position));
    // Only a step or a released thumb stores the size; dragging and Home/End only show it.
    if (code <= TB_THUMBPOSITION && position != m_iDimension) {
        m_iDimension = position;
        theApp.WriteProfileInt(L"floatingdlg", L"dimension", position);
        TellFloater();
    }
    // After the size text is updated, the message still goes on to the default handling.
    Default();
}
