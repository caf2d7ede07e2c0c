/*
 * Builds the status text that the remote server hands out. It is made from the control loop's
 * programs and temperature parts, the host name, fresh random characters and the Programs page's
 * settings. ComposeRemoteStatusText is pure, and RebuildRemoteStatus stores its result in the
 * application under the remote-status lock.
 */
#include "remote/RemoteStatusText.h"

#include "core/ZandrelCpuApp.h"
#include "remote/RemoteServerControl.h"
#include "remote/TextCipher.h"
#include "throttle/DlgPrograms.h"

#include <winsock2.h>

CStringA RemoteTemperaturesPart(const float values[40]) {
    CStringA part;
    for (int i = 0; i < 32; ++i)
        if (values[i] >= 0) part.AppendFormat("<CT%d %.1f>", i, double(values[i]));
    for (int i = 32; i < 40; ++i)
        if (values[i] >= 0) part.AppendFormat("<GT%d %.1f>", i - 32, double(values[i]));
    return part;
}

CStringA ComposeRemoteStatusText(const RemoteStatusValues& v) {
    CStringA head = "<Kelvane><HN:" + v.hostName + ">" + v.programsPart + v.temperaturesPart;
    head += "<RS" + v.randomText + ">";
    head.AppendFormat("<AA%d><SC%d><SG%d><XC%d><MC%d>", v.autoActive, v.cpuTarget, v.gpuTarget, v.dutyMax,
                      v.dutyMin);
    const char* const tail = "<Kelvane>";
    // The 4 counts the "<TX" and ">" around the task text; when the head alone leaves no room, the
    // task is cut to nothing rather than to a negative length.
    const int room = kMaxRemoteStatusLength - head.GetLength() - 4 - int(strlen(tail));
    CStringA task = v.taskText;
    if (task.GetLength() > room) task = task.Left(room > 0 ? room : 0);
    return head + "<TX" + task + ">" + tail;
}

CStringA RemoteHostName() {
    char name[260] = {};
    // On failure the name is emptied; the last byte is forced to NUL either way, since a name that
    // fills the buffer may carry none.
    if (gethostname(name, sizeof name) != 0) name[0] = 0;
    name[sizeof name - 1] = 0;
    return CStringA(name);
}

void RebuildRemoteStatus(const CStringA& programsPart, const CStringA& temperaturesPart) {
    RemoteStatusValues v;
    v.hostName = RemoteHostName();
    v.programsPart = programsPart;
    v.temperaturesPart = temperaturesPart;
    char random[8];
    // Seven characters plus RandomText's NUL fill the eight-byte array.
    RandomText(random, 7);
    v.randomText = random;
    // Without the Programs page the targets and limits stay 0 and the task text empty.
    if (CDlgPrograms* programs = theApp.m_pDlgPrograms) {
        v.autoActive = programs->m_bAutoActive ? 1 : 0;
        v.cpuTarget = programs->m_iCpuTarget;
        v.gpuTarget = programs->m_iGpuTarget[0];
        v.dutyMax = programs->m_iDutyMax;
        v.dutyMin = programs->m_iDutyMin;
        v.taskText = CStringA(programs->m_strTaskText);
    }
    // The text is composed before the lock is taken, so only the assignment runs under it.
    const CStringA text = ComposeRemoteStatusText(v);
    CRemoteStatusLock lock;
    theApp.m_strRemoteStatus = text;
}
