// A small command-line mailer with the options that Kelvane passes to sendemail.exe:
//   -f from -t to -u subject -s host:port -xu user -xp password -l logfile
//   -o timeout=N -m message   (-vv and -q are taken and ignored)
// It delivers one mail over plain SMTP (AUTH LOGIN when a user is given and the
// server offers it) and writes its log file, holding it without sharing until it is
// done. The log ends with "Email was sent successfully!" or with the server's error.
// The password never reaches the log.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Filled by wmain from the command line. The port keeps 25 unless -s carries ":port", and the
// timeout keeps 20 seconds unless -o gives a positive timeout. log stays wide so the file name
// reaches CreateFileW unconverted.
struct Options {
    std::string from, to, subject, server, port = "25", user, password, message;
    std::wstring log;
    int timeout = 20;
};

// Converts in two calls: the first, with no buffer, returns the byte count, and the second fills a
// string of exactly that size. An empty input returns early, so the conversion calls never see a
// zero length.
std::string Utf8(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), int(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

class Log {
public:
    // Share mode 0 keeps other processes from opening the file while this object lives, and
    // CREATE_ALWAYS truncates an earlier log. With an empty path or a failed open the handle stays
    // invalid, and Line then writes nothing.
    explicit Log(const std::wstring& path) {
        if (!path.empty())
            m_file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~Log() {
        if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    }
    // Each entry starts with a local month, day and time stamp plus " sendemail: " and ends with
    // CRLF.
    void Line(const std::string& text) {
        char stamp[64];
        time_t now = time(nullptr);
        strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", localtime(&now));
        std::string line = std::string(stamp) + " sendemail: " + text + "\r\n";
        DWORD written = 0;
        if (m_file != INVALID_HANDLE_VALUE) WriteFile(m_file, line.data(), DWORD(line.size()), &written, nullptr);
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

// Turns each whole 3-byte group into a 24-bit value and splits it into four 6-bit table indexes. A
// 1- or 2-byte tail is padded with "==" or "=". Example: "ab" (0x61 0x62) skips the loop because
// 0+2<2 is false, then gives v=0x616200, indexes 24, 22 and 8, and so "YWI=". Empty input gives an
// empty string.
std::string Base64(const std::string& in) {
    static const char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += t[v & 63];
    }
    // After the loop, 0, 1 or 2 bytes remain. Neither branch runs for 0.
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += t[v >> 18];
        out += t[(v >> 12) & 63];
        out += t[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

class Smtp {
public:
    // Converted to milliseconds, the unit that SO_RCVTIMEO and SO_SNDTIMEO take as a DWORD on
    // Windows.
    explicit Smtp(int timeoutSeconds) : m_timeoutMs(timeoutSeconds * 1000) {}
    ~Smtp() {
        if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    }
    // Tries each resolved address in order until one connects. A failed socket is closed and
    // reset, so an invalid m_socket after the loop means every address failed. The error text is
    // left for the caller to log.
    bool Connect(const std::string& host, const std::string& port, std::string& error) {
        addrinfo hints{}, *found = nullptr;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
            error = "cannot resolve " + host;
            return false;
        }
        for (addrinfo* a = found; a; a = a->ai_next) {
            m_socket = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (m_socket == INVALID_SOCKET) continue;
            // Set before connect, so every later recv and send fails after the timeout instead of
            // waiting without end. ReadLine and Send treat that failure as a lost connection.
            setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&m_timeoutMs), sizeof m_timeoutMs);
            setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&m_timeoutMs), sizeof m_timeoutMs);
            if (connect(m_socket, a->ai_addr, int(a->ai_addrlen)) == 0) break;
            closesocket(m_socket);
            m_socket = INVALID_SOCKET;
        }
        freeaddrinfo(found);
        if (m_socket == INVALID_SOCKET) {
            error = "connection to " + host + ":" + port + " failed";
            return false;
        }
        return true;
    }
    // One reply (all its lines); its code, or 0 when the connection failed.
    int Reply(std::string& text) {
        text.clear();
        for (;;) {
            std::string line;
            if (!ReadLine(line)) return 0;
            text += line + "\n";
            // A line such as "250-AUTH LOGIN" continues the reply, and "250 OK" or any line
            // shorter than 4 characters ends it. All lines are kept in text, so Deliver's AUTH
            // search sees every EHLO extension line.
            if (line.size() < 4 || line[3] != '-') return atoi(line.substr(0, 3).c_str());
        }
    }
    // Loops because send may accept only part of the data. A result of zero or less, including a
    // timeout, counts as failure.
    bool Send(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            int n = send(m_socket, data.data() + done, int(data.size() - done), 0);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    // Sends a command and expects a reply of the class first (2 or 3).
    bool Command(const std::string& command, char first, std::string& reply) {
        if (!command.empty() && !Send(command + "\r\n")) {
            reply = "connection lost";
            return false;
        }
        const int code = Reply(reply);
        return code != 0 && reply[0] == first;
    }

private:
    // m_buffer keeps bytes received past the current line for the next call. A line ends only at
    // CRLF and is returned without it. On close, error or timeout, false is returned and any
    // partial line stays buffered.
    bool ReadLine(std::string& line) {
        for (;;) {
            size_t end = m_buffer.find("\r\n");
            if (end != std::string::npos) {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 2);
                return true;
            }
            char chunk[1024];
            int n = recv(m_socket, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            m_buffer.append(chunk, size_t(n));
        }
    }
    SOCKET m_socket = INVALID_SOCKET;
    DWORD m_timeoutMs;
    std::string m_buffer;
};

// Drops trailing CR and LF so the server's reply does not add a blank break after the log entry.
// The "\n" joins between reply lines stay.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Doubling a leading dot stops the server from reading a body line "." as the end of the data. A
// lone CR is dropped. Example: "a\n.b" gives "a\r\n..b\r\n". A final CRLF is added when missing,
// so the closing "." starts its own line. An empty message stays empty.
std::string Body(const std::string& message) {
    // Line ends as CRLF, and a leading dot doubled.
    std::string out;
    bool lineStart = true;
    for (size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (c == '\r') continue;
        if (c == '\n') {
            out += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = false;
    }
    if (!out.empty() && (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)) out += "\r\n";
    return out;
}

// Runs the dialogue in this order: greeting, EHLO, optional AUTH LOGIN, MAIL FROM, RCPT TO, DATA,
// message, QUIT. Each failure writes one ERROR entry and returns false, and the Smtp destructor
// closes the socket on every return. True is returned only after the server accepts the message.
bool Deliver(const Options& o, Log& log) {
    if (o.from.empty() || o.to.empty() || o.server.empty()) {
        log.Line("ERROR => sender, recipient and server are all needed");
        return false;
    }
    Smtp smtp(o.timeout);
    std::string reply, error;
    if (!smtp.Connect(o.server, o.port, error)) {
        log.Line("ERROR => " + error);
        return false;
    }
    // Writes into the shared reply, so after EHLO it holds the extension lines that the next line
    // searches.
    auto step = [&](const std::string& command, char first, const char* what) {
        if (smtp.Command(command, first, reply)) return true;
        log.Line(std::string("ERROR => ") + what + ": " + Trimmed(reply));
        return false;
    };
    if (!step("", '2', "greeting")) return false;
    if (!step("EHLO localhost", '2', "EHLO")) return false;
    // A plain substring search over the whole EHLO reply.
    const bool authOffered = reply.find("AUTH") != std::string::npos;
    if (!o.user.empty() && authOffered) {
        if (!step("AUTH LOGIN", '3', "AUTH")) return false;
        if (!step(Base64(o.user), '3', "AUTH user")) return false;
        // After the password the server must answer 2xx. The log entry carries only the label
        // "AUTH" and the server's reply, never the command.
        if (!smtp.Command(Base64(o.password), '2', reply)) {
            log.Line("ERROR => AUTH: " + Trimmed(reply));
            return false;
        }
    } else if (!o.user.empty()) {
        log.Line("NOTICE => the server offers no authentication; sending without it");
    }
    if (!step("MAIL FROM:<" + o.from + ">", '2', "MAIL FROM")) return false;
    if (!step("RCPT TO:<" + o.to + ">", '2', "RCPT TO")) return false;
    if (!step("DATA", '3', "DATA")) return false;
    char date[64];
    time_t now = time(nullptr);
    // The zone is written as a fixed +0000, so the time comes from gmtime. No setlocale is called,
    // so the names follow the C locale.
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", gmtime(&now));
    // Headers, a blank line, the stuffed body, then the "." line that ends DATA.
    std::string mail = "From: " + o.from + "\r\nTo: " + o.to + "\r\nSubject: " + o.subject + "\r\nDate: " + date +
                       "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + Body(o.message) +
                       ".\r\n";
    if (!smtp.Send(mail)) {
        log.Line("ERROR => connection lost while sending the message");
        return false;
    }
    if (!step("", '2', "message")) return false;
    // The QUIT reply is not checked, because the message was already accepted.
    smtp.Command("QUIT", '2', reply);
    log.Line("Email was sent successfully!  From: <" + o.from + "> To: <" + o.to + "> Subject: [" + o.subject +
             "] Server: [" + o.server + ":" + o.port + "]");
    return true;
}

}  // namespace

// Each flag takes the next argument as its value; -vv and -q take none. A flag with no argument
// after it ends parsing. An unknown flag is skipped alone, so its would-be value is then read as a
// flag.
int wmain(int argc, wchar_t** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const bool hasValue = i + 1 < argc;
        auto value = [&]() { return Utf8(argv[++i]); };
        if (a == L"-vv" || a == L"-q") continue;
        if (!hasValue) break;
        if (a == L"-f") o.from = value();
        else if (a == L"-t") o.to = value();
        else if (a == L"-u") o.subject = value();
        else if (a == L"-s") {
            const std::string s = value();
            // Only the last colon splits: "host:587" gives server "host" and port "587". Without a
            // colon the port stays 25.
            const size_t colon = s.rfind(':');
            o.server = colon == std::string::npos ? s : s.substr(0, colon);
            if (colon != std::string::npos) o.port = s.substr(colon + 1);
        } else if (a == L"-xu") o.user = value();
        else if (a == L"-xp") o.password = value();
        else if (a == L"-l") o.log = argv[++i];
        else if (a == L"-m") o.message = value();
        else if (a == L"-o") {
            const std::string opt = value();
            // rfind at position 0 is a prefix test. "timeout=45" gives 45, and a non-number gives
            // 0, which the check below turns back into 20.
            if (opt.rfind("timeout=", 0) == 0) o.timeout = atoi(opt.c_str() + 8);
        }
    }
    if (o.timeout <= 0) o.timeout = 20;
    // Opened before WSAStartup so that a socket start-up failure is logged too.
    Log log(o.log);
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        log.Line("ERROR => no sockets");
        return 1;
    }
    // Deliver has returned, and its Smtp destructor has closed the socket, before WSACleanup runs.
    // The exit code is 0 on success and 1 on any failure.
    const bool sent = Deliver(o, log);
    WSACleanup();
    return sent ? 0 : 1;
}
