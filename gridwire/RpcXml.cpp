/*
 * Reads GUI RPC replies by plain string search, with no tree built. Element and Blocks locate a
 * tag through FindOpen, which accepts only the exact form <tag>, so <tag/>, <tagmore> and a tag
 * carrying attributes are all skipped. The number parsers trim whitespace and build the value
 * digit by digit, so no locale setting changes what they accept. Element returns the raw text, and
 * Unescape is a separate step for the caller.
 */
#include "gridwire/RpcXml.h"

#include <cctype>
#include <climits>

namespace rpcxml {

namespace {

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Finds <tag> (not <tag/>, not <tagmore>) from pos; npos when absent.
size_t FindOpen(const std::string& text, const std::string& open, size_t pos) {
    for (;;) {
        pos = text.find(open, pos);
        if (pos == std::string::npos) return pos;
        const size_t after = pos + open.size();
        // Only a '>' right after the name counts; anything else moves the search past the name, so
        // "<tag/>" and "<tagged>" are passed over.
        if (after < text.size() && text[after] == '>') return pos;
        pos = after;
    }
}

}  // namespace

bool Element(const std::string& text, const char* tag, std::string& value) {
    value.clear();
    const std::string open = std::string("<") + tag;
    const size_t at = FindOpen(text, open, 0);
    if (at == std::string::npos) return false;
    // The +1 steps over the '>' that FindOpen confirmed. The value runs to the first closing tag
    // after it, so "<n>7</n>" gives "7".
    const size_t from = at + open.size() + 1;
    const size_t end = text.find(std::string("</") + tag + ">", from);
    if (end == std::string::npos) return false;
    value = text.substr(from, end - from);
    return true;
}

bool HasFlag(const std::string& text, const char* tag) {
    const std::string t(tag);
    return text.find("<" + t + "/>") != std::string::npos || FindOpen(text, "<" + t, 0) != std::string::npos;
}

bool Blocks(const std::string& text, const char* tag, std::vector<std::string>& blocks) {
    blocks.clear();
    const std::string open = std::string("<") + tag;
    const std::string close = std::string("</") + tag + ">";
    size_t pos = 0;
    for (;;) {
        const size_t at = FindOpen(text, open, pos);
        // Running out of openings is success, so a text without the tag yields true and an empty
        // list.
        if (at == std::string::npos) return true;
        const size_t from = at + open.size() + 1;
        const size_t end = text.find(close, from);
        // On failure, blocks still holds the blocks found before this one.
        if (end == std::string::npos) return false;
        // A second opening before the close means the first never closed.
        const size_t nested = FindOpen(text, open, from);
        if (nested != std::string::npos && nested < end) return false;
        blocks.push_back(text.substr(from, end - from));
        pos = end + close.size();
    }
}

bool ParseInt(const std::string& raw, int& value) {
    const std::string s = Trim(raw);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Catches both an empty string and a sign with no digits after it.
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        v = v * 10 + (s[i] - '0');
        // Checked after each digit, so the value never exceeds INT_MAX. "2147483648" fails, and so
        // does "-2147483648".
        if (v > INT_MAX) return false;
    }
    value = int(negative ? -v : v);
    return true;
}

bool ParseDouble(const std::string& raw, double& value) {
    const std::string s = Trim(raw);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    double v = 0;
    int digits = 0;
    // digits counts the digits before and after the point together, so ".5" and "5." are accepted
    // (0.5 and 5), while "." alone fails.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits) v = v * 10 + (s[i] - '0');
    if (i < s.size() && s[i] == '.') {
        double scale = 0.1;
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, ++digits, scale /= 10)
            v += (s[i] - '0') * scale;
    }
    // An exponent needs a digit before it and takes the whole rest of the text as an int. "1.5e2"
    // gives 1.5 multiplied by 10 twice, which is 150. "1e" fails because ParseInt refuses the
    // empty rest.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E') && digits) {
        int exponent = 0;
        if (!ParseInt(s.substr(i + 1), exponent) || exponent > 300 || exponent < -300) return false;
        for (; exponent > 0; --exponent) v *= 10;
        for (; exponent < 0; ++exponent) v /= 10;
        i = s.size();
    }
    if (!digits || i != s.size()) return false;
    value = negative ? -v : v;
    return true;
}

bool IntElement(const std::string& text, const char* tag, int& value) {
    std::string s;
    return Element(text, tag, s) && ParseInt(s, value);
}

bool DoubleElement(const std::string& text, const char* tag, double& value) {
    std::string s;
    return Element(text, tag, s) && ParseDouble(s, value);
}

std::string Unescape(const std::string& text) {
    static const struct { const char* entity; char c; } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        bool done = false;
        if (text[i] == '&') {
            for (const auto& e : kEntities) {
                const size_t n = std::char_traits<char>::length(e.entity);
                if (text.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    // The step is n - 1 because the loop's ++i passes the last entity character.
                    // Decoding is a single pass, so "&amp;lt;" becomes "&lt;", and an '&' that
                    // starts no known entity is copied as it is.
                    i += n - 1;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += text[i];
    }
    return out;
}

}  // namespace rpcxml
