// Stand-in vendor libraries: the configuration they read from the environment on
// every call, so a test changes a card's behaviour by setting one variable.
//
//   item (';' item)*     item: word | key '=' fields      fields: field (',' field)*
//   field: name ':' value
//
// These libraries are test tools; they are never shipped as the vendors' libraries.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace standin {

struct Item {
    std::string key;    // the word, or the part before '='
    std::string value;  // the part after '=' (fields), empty for a word
    // The value of field name, or def.
    std::string Field(const char* name, const char* def = "") const {
        size_t start = 0;
        while (start <= value.size()) {
            size_t end = value.find(',', start);
            if (end == std::string::npos) end = value.size();
            std::string f = value.substr(start, end - start);
            size_t colon = f.find(':');
            if (colon != std::string::npos && f.compare(0, colon, name) == 0) return f.substr(colon + 1);
            start = end + 1;
        }
        return def;
    }
    long Int(const char* name, long def) const {
        std::string v = Field(name);
        return v.empty() ? def : std::strtol(v.c_str(), nullptr, 0);
    }
    // True when the '+'-separated list in field "fail" names what.
    bool Fails(const char* what) const {
        std::string list = "+" + Field("fail") + "+";
        return list.find(std::string("+") + what + "+") != std::string::npos;
    }
};

struct Config {
    bool present = false;  // the variable is set at all
    std::vector<Item> items;
    bool Has(const char* word) const {
        for (const Item& i : items) if (i.key == word) return true;
        return false;
    }
    long Int(const char* key, long def) const {
        for (const Item& i : items) if (i.key == key) return std::strtol(i.value.c_str(), nullptr, 0);
        return def;
    }
    std::vector<const Item*> All(const char* key) const {
        std::vector<const Item*> out;
        for (const Item& i : items) if (i.key == key) out.push_back(&i);
        return out;
    }
};

inline Config ReadConfig(const char* variable) {
    Config c;
    char buffer[32768];
    DWORD n = GetEnvironmentVariableA(variable, buffer, sizeof(buffer));
    if (n == 0 || n >= sizeof(buffer)) return c;
    c.present = true;
    std::string text(buffer, n);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        if (!piece.empty()) {
            Item item;
            size_t eq = piece.find('=');
            item.key = piece.substr(0, eq);
            if (eq != std::string::npos) item.value = piece.substr(eq + 1);
            c.items.push_back(item);
        }
        start = end + 1;
    }
    return c;
}

}  // namespace standin
