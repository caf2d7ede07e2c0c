// The task list out of get_project_status and get_results replies, with each task's
// CPU share, GPU device and child processes, and the user's exclusions applied.
#pragma once

#include "gridwire/Gridwire.h"

#include <map>
#include <string>
#include <vector>

struct TaskFilter {
    // A task whose share of one processor is below this is no CPU target (0.1 = 10 %).
    double excludeCpuShare = 0.1;
    // Tasks of these projects are left out: the project name equal ignoring case,
    // or the master URL containing the entry ignoring case.
    std::vector<std::string> projects;
    bool debug = false;
};

// master_url -> project_name; false when the reply holds no well-formed project list.
bool ParseProjects(const std::string& reply, std::map<std::string, std::string>& names);

// Fills tasks (owned by the caller) from a get_results reply; false when malformed.
bool ParseTasks(const std::string& reply, const std::map<std::string, std::string>& projects,
                const std::wstring& dataFolder, const TaskFilter& filter, std::deque<RpcTask*>& tasks,
                std::string& log);

// The device of a resources text such as "0.5 CPUs + 1 NVIDIA GPU (device 1)".
struct Resources {
    bool present = false;
    double cpus = 1;
    bool gpu = false;
    int device = -1;  // -1 when the text names none
};
Resources ParseResources(const std::string& text);

// Bus slots per device and the device count from a get_host_info reply.
bool ParseDevicePositions(const std::string& reply, int32_t* busSlots, int32_t& count);

void FreeTasks(std::deque<RpcTask*>& tasks);
