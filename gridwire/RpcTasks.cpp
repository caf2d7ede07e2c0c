/*
 * Turns the client's project-status and results replies into RpcTask records, and reads the device
 * list from a host-info reply. ParseProjects builds a URL-to-name map, which ParseTasks uses to
 * name each result's project and test it against the exclude filter. For each kept result,
 * ParseTasks takes state, slot, pid and progress from its active_task block. It decides CPU and
 * GPU use from the resources string, or from the slot's init_data.xml when that string is absent,
 * and hangs a copy of the task under it for each descendant process. The caller owns the tree and
 * frees it with FreeTasks.
 */
#include "gridwire/RpcTasks.h"

#include "gridwire/BoincHost.h"
#include "gridwire/RpcXml.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

// A task's own device when the client gives none.
const int kUnknownDevice = -11;

std::string Lower(std::string s) {
    // Lower-cases byte by byte through unsigned char, so only single-byte letters change and bytes
    // above 127 never reach tolower as negative values.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool Excluded(const TaskFilter& filter, const std::string& name, const std::string& url) {
    const std::string n = Lower(name), u = Lower(url);
    for (const std::string& entry : filter.projects) {
        const std::string e = Lower(entry);
        if (e.empty()) continue;
        // An entry matches the whole project name or any part of the URL, ignoring case. For
        // example, "abc" excludes a project named "ABC" and also one whose URL contains "/abc/".
        if (n == e || u.find(e) != std::string::npos) return true;
    }
    return false;
}

// What the slot's init_data.xml says of the task's processor share and GPU.
struct SlotData {
    bool read = false;
    // The -1 defaults mean "not given"; ParseTasks takes only values of 0 or more from the file.
    double ncpus = -1;
    int device = -1;
};

SlotData ReadSlot(const std::wstring& dataFolder, int slot) {
    SlotData d;
    if (dataFolder.empty() || slot < 0) return d;
    const std::string text =
        boinchost::ReadSmallFile(dataFolder + L"\\slots\\" + std::to_wstring(slot) + L"\\init_data.xml", 256 * 1024);
    if (text.empty()) return d;
    d.read = true;
    rpcxml::DoubleElement(text, "ncpus", d.ncpus);
    rpcxml::IntElement(text, "gpu_device_num", d.device);
    return d;
}

// A child record copies every field of the task except its pid and children, so a descendant
// process appears under the same name, project and device.
RpcTask* NewChild(const RpcTask& parent, unsigned pid) {
    RpcTask* c = new RpcTask;
    c->m_iPid = int32_t(pid);
    c->m_iSlot = parent.m_iSlot;
    c->m_strName = parent.m_strName;
    c->m_strProject = parent.m_strProject;
    c->m_iCpu = parent.m_iCpu;
    c->m_iRunning = parent.m_iRunning;
    c->m_iGpu = parent.m_iGpu;
    c->m_iDevice = parent.m_iDevice;
    c->m_iState = parent.m_iState;
    c->m_dProgress = parent.m_dProgress;
    return c;
}

}  // namespace

Resources ParseResources(const std::string& text) {
    Resources r;
    if (text.empty()) return r;
    r.present = true;
    size_t i = 0;
    // The leading run of number characters is the CPU count: in "1.5 CPUs + 1 GPU (device 2)" it
    // is "1.5".
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.' || text[i] == 'e' ||
                               text[i] == '-' || text[i] == '+'))
        ++i;
    double cpus = 1;
    if (i > 0 && rpcxml::ParseDouble(text.substr(0, i), cpus)) r.cpus = cpus;
    // " + " marks a second resource after the processors, which is taken as a GPU.
    r.gpu = text.find(" + ") != std::string::npos;
    // Both the singular and plural forms are searched, and the digits right after the key give the
    // device, so the example yields 2. When both forms occur, the plural one wins because it is
    // tried last.
    for (const char* key : {"(device ", "(devices "}) {
        const size_t at = text.find(key);
        int device = 0;
        if (at == std::string::npos) continue;
        const size_t from = at + std::char_traits<char>::length(key);
        size_t to = from;
        while (to < text.size() && std::isdigit(static_cast<unsigned char>(text[to]))) ++to;
        if (to > from && rpcxml::ParseInt(text.substr(from, to - from), device)) r.device = device;
    }
    return r;
}

bool ParseProjects(const std::string& reply, std::map<std::string, std::string>& names) {
    names.clear();
    std::string list;
    std::vector<std::string> blocks;
    // A missing projects element or an unreadable block list fails the whole reply.
    if (!rpcxml::Element(reply, "projects", list) || !rpcxml::Blocks(list, "project", blocks)) return false;
    for (const std::string& b : blocks) {
        std::string url, name;
        rpcxml::Element(b, "master_url", url);
        rpcxml::Element(b, "project_name", name);
        // A block without master_url is skipped, and a repeated URL keeps the last name. Keys are
        // unescaped so they match the unescaped project_url in ParseTasks.
        if (!url.empty()) names[rpcxml::Unescape(url)] = rpcxml::Unescape(name);
    }
    return true;
}

bool ParseTasks(const std::string& reply, const std::map<std::string, std::string>& projects,
                const std::wstring& dataFolder, const TaskFilter& filter, std::deque<RpcTask*>& tasks,
                std::string& log) {
    std::string list;
    std::vector<std::string> blocks;
    if (!rpcxml::Element(reply, "results", list) || !rpcxml::Blocks(list, "result", blocks)) return false;
    // One process snapshot serves every task in this reply.
    const std::vector<boinchost::ProcessRow> table = boinchost::Processes();
    for (const std::string& b : blocks) {
        std::string name, url, resources, active;
        int state = 0;
        // A result without a name, project URL or state fails the whole parse. Tasks already
        // pushed stay in the list for the caller to free.
        if (!rpcxml::Element(b, "name", name) || !rpcxml::Element(b, "project_url", url) ||
            !rpcxml::IntElement(b, "state", state))
            return false;
        name = rpcxml::Unescape(name);
        url = rpcxml::Unescape(url);
        const auto p = projects.find(url);
        // When the project name is missing or empty, the URL stands in as the name.
        const std::string project = p != projects.end() && !p->second.empty() ? p->second : url;
        if (Excluded(filter, project, url)) {
            if (filter.debug) log += "Excluded project " + project + ": " + name + "\r\n";
            continue;
        }

        // The unique_ptr holds the task until it is fully built, so an early return false frees
        // it.
        std::unique_ptr<RpcTask> t(new RpcTask);
        t->m_strName = name;
        t->m_strProject = project;
        t->m_iState = state;
        if (rpcxml::Element(b, "active_task", active)) {
            int taskState = 0, schedulerState = 0, slot = -1, pid = 0;
            double fraction = 0;
            if (!rpcxml::IntElement(active, "active_task_state", taskState) ||
                !rpcxml::IntElement(active, "scheduler_state", schedulerState))
                return false;
            rpcxml::IntElement(active, "slot", slot);
            rpcxml::IntElement(active, "pid", pid);
            rpcxml::DoubleElement(active, "fraction_done", fraction);
            t->m_iSlot = slot;
            t->m_iPid = pid > 0 ? pid : 0;
            // A task counts as running only when the task state is 1, the scheduler state is 2,
            // and neither the task nor its project was suspended from the GUI.
            t->m_iRunning = taskState == 1 && schedulerState == 2 && !rpcxml::HasFlag(b, "suspended_via_gui") &&
                            !rpcxml::HasFlag(b, "project_suspended_via_gui");
            // A fraction_done of 0.425 gives 42.5; results outside 0 to 100 are clamped to that
            // range.
            t->m_dProgress = std::min(100.0, std::max(0.0, fraction * 100.0));
        }

        rpcxml::Element(b, "resources", resources);
        const Resources r = ParseResources(resources);
        // The slot file is read even when a resources string exists, but its values count only
        // when that string is absent.
        const SlotData slot = ReadSlot(dataFolder, t->m_iSlot);
        double cpus = r.cpus;
        if (!r.present && slot.ncpus >= 0) cpus = slot.ncpus;
        const bool gpu = r.gpu || (!r.present && slot.device >= 0);
        // A share of 0.5 processors against an exclude value of 0.6 gives m_iCpu 0. A share of 0
        // is never counted.
        t->m_iCpu = cpus > 0 && cpus >= filter.excludeCpuShare ? 1 : 0;
        t->m_iGpu = gpu ? 1 : 0;
        // The device comes from the resources string first, then the slot file, and is otherwise
        // kUnknownDevice.
        if (gpu) t->m_iDevice = r.device >= 0 ? r.device : slot.device >= 0 ? slot.device : kUnknownDevice;
        if (filter.debug && gpu && !t->m_iCpu) log += "CPU share below the exclude percentage: " + name + "\r\n";

        // Each descendant of the task's pid becomes a child record, up to the bound Descendants
        // keeps.
        if (t->m_iPid > 0)
            for (unsigned child : boinchost::Descendants(table, unsigned(t->m_iPid)))
                t->m_children.push_back(NewChild(*t, child));
        tasks.push_back(t.release());
    }
    return true;
}

bool ParseDevicePositions(const std::string& reply, int32_t* busSlots, int32_t& count) {
    std::string host, coprocs;
    if (!rpcxml::Element(reply, "host_info", host)) return false;
    // The slots are reset only after host_info is found, so a reply without host_info writes
    // nothing.
    for (int i = 0; i < 8; ++i) busSlots[i] = -1;
    count = 0;
    // A missing coprocs element means no devices: success with count 0.
    if (!rpcxml::Element(host, "coprocs", coprocs)) return true;
    std::string cuda;
    if (rpcxml::Element(coprocs, "coproc_cuda", cuda)) {
        int n = 0;
        rpcxml::IntElement(cuda, "count", n);
        std::vector<std::string> pci;
        rpcxml::Blocks(cuda, "pci_info", pci);
        for (size_t i = 0; i < pci.size() && i < 8; ++i) {
            int bus = -1;
            if (rpcxml::IntElement(pci[i], "bus_id", bus)) busSlots[i] = bus;
        }
        // The count element wins when positive. Otherwise the number of pci_info blocks is used,
        // which may exceed the 8 positions filled.
        count = n > 0 ? n : int32_t(pci.size());
        return true;
    }
    // Other vendors carry no bus positions: only their number of devices.
    for (const char* tag : {"coproc_ati", "coproc_intel_gpu", "coproc_apple_gpu", "coproc"}) {
        std::vector<std::string> blocks;
        rpcxml::Blocks(coprocs, tag, blocks);
        for (const std::string& b : blocks) {
            int n = 0;
            if (rpcxml::IntElement(b, "count", n) && n > count) count = n;
        }
    }
    return true;
}

// Frees each record's children before the record itself, at any depth, and leaves the deque empty
// so it can be refilled.
void FreeTasks(std::deque<RpcTask*>& tasks) {
    for (RpcTask* t : tasks) {
        FreeTasks(t->m_children);
        delete t;
    }
    tasks.clear();
}
