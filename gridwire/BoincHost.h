// What the library reads on the client's machine itself: BOINC's data folder, the GUI
// RPC password, a slot's init_data.xml and the process table below a task.
#pragma once

#include <string>
#include <vector>

namespace boinchost {

// BOINC's data folder from the registry (DATADIR, expanded), else the common
// application-data folder's "BOINC"; without a trailing backslash.
std::wstring DataFolder();
// The first line of gui_rpc_auth.cfg, trimmed; empty when the file is empty or missing.
std::string Password(const std::wstring& dataFolder);
// MD5 of the text as 32 lower-case hex digits; empty when CryptoAPI fails.
std::string Md5Hex(const std::string& text);
// A file's bytes up to a bound; empty when it cannot be read.
std::string ReadSmallFile(const std::wstring& path, size_t maxBytes);

struct ProcessRow {
    unsigned pid;
    unsigned parent;
};
// The process table (Toolhelp); empty when the snapshot fails.
std::vector<ProcessRow> Processes();
// Every descendant of pid, breadth first, bounded; a process older than its claimed
// parent is not its child (the parent id was reused).
std::vector<unsigned> Descendants(const std::vector<ProcessRow>& table, unsigned pid);

}  // namespace boinchost
