/*
 * Wires the group tool's dialog to its two edit fields and three buttons. The output field gets
 * the group listing when the dialog opens. Each button handler reads the user-name field, calls
 * the group functions through the stored table and shows the returned text in the output field.
 */
#include "enlister/EnlisterDlg.h"

#include "framework/App.h"

BEGIN_MESSAGE_MAP(CEnlisterDlg, CDialogEx)
    ON_WM_PAINT()
    ON_MESSAGE(WM_QUERYDRAGICON, &CEnlisterDlg::OnQueryDragIcon)
    ON_BN_CLICKED(IDC_ENLISTER_ADD, &CEnlisterDlg::OnAddUser)
    ON_BN_CLICKED(IDC_ENLISTER_REMOVE, &CEnlisterDlg::OnRemoveUser)
    ON_BN_CLICKED(IDC_ENLISTER_LIST, &CEnlisterDlg::OnListUsers)
END_MESSAGE_MAP()

CEnlisterDlg::CEnlisterDlg(const GroupApi& api, CWnd* parent) : CDialogEx(IDD, parent), m_api(api) {
    m_hIcon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDR_ENLISTER));
}

CEnlisterDlg::~CEnlisterDlg() {
    // A dialog window still open when the object goes out of scope is destroyed here, so the
    // window never outlives the object that handles its messages.
    if (m_hWnd) DestroyWindow();
}

void CEnlisterDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDC_ENLISTER_OUTPUT, m_editOutput);
    DDX_Control(dx, IDC_ENLISTER_USER, m_editUserName);
}

BOOL CEnlisterDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    m_editOutput.SetWindowText(ListLocalGroups(m_api));
    SetWindowText(L"Enlister V 1.00");
    return TRUE;
}

void CEnlisterDlg::OnAddUser() { m_editOutput.SetWindowText(AddUserToGroup(m_api, m_editUserName.GetWindowText())); }

void CEnlisterDlg::OnRemoveUser() {
    m_editOutput.SetWindowText(RemoveUserFromGroup(m_api, m_editUserName.GetWindowText()));
}

void CEnlisterDlg::OnListUsers() { m_editOutput.SetWindowText(ListLocalGroups(m_api)); }

void CEnlisterDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        Default();
        return;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    SendMessage(WM_ICONERASEBKGND, WPARAM(dc), 0);
    RECT r;
    GetClientRect(&r);
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    // When minimized, the icon is centred in the client area; the +1 rounds an odd leftover up,
    // e.g. width 33 with a 32-pixel icon gives x = (33 - 32 + 1) / 2 = 1.
    DrawIcon(dc, (r.right - r.left - cx + 1) / 2, (r.bottom - r.top - cy + 1) / 2, m_hIcon);
    EndPaint(m_hWnd, &ps);
}

LRESULT CEnlisterDlg::OnQueryDragIcon(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_hIcon); }
