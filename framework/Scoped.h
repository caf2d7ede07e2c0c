// One owner type for the system's closable things: kernel handles, snapshots (whose
// failure value is INVALID_HANDLE_VALUE), registry keys and mapped views. Each is
// closed once, when its owner goes or is given another.
#pragma once

#include <windows.h>

#include <cstddef>

template <class Traits>
class CScoped {
public:
    using Type = typename Traits::Type;

    CScoped() = default;
    explicit CScoped(Type value) : m_value(value) {}
    ~CScoped() { reset(); }
    CScoped(const CScoped&) = delete;
    CScoped& operator=(const CScoped&) = delete;
    CScoped(CScoped&& other) noexcept : m_value(other.release()) {}
    CScoped& operator=(CScoped&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    Type get() const { return m_value; }
    bool valid() const { return m_value != Traits::Invalid(); }
    explicit operator bool() const { return valid(); }
    // Closes what is held and takes the new value.
    void reset(Type value = Traits::Invalid()) {
        if (valid()) Traits::Close(m_value);
        m_value = value;
    }
    Type release() {
        Type v = m_value;
        m_value = Traits::Invalid();
        return v;
    }
    // For a function that writes its result through a pointer; closes what is held first.
    Type* put() {
        reset();
        return &m_value;
    }

private:
    Type m_value = Traits::Invalid();
};

struct HandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { CloseHandle(h); }
};

struct FileHandleTraits {
    using Type = HANDLE;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Type h) { CloseHandle(h); }
};

struct RegKeyTraits {
    using Type = HKEY;
    static Type Invalid() { return nullptr; }
    static void Close(Type k) { RegCloseKey(k); }
};

struct ViewTraits {
    using Type = const void*;
    static Type Invalid() { return nullptr; }
    static void Close(Type v) { UnmapViewOfFile(v); }
};

using CScopedHandle = CScoped<HandleTraits>;
using CScopedFileHandle = CScoped<FileHandleTraits>;  // also Toolhelp snapshots
using CScopedKey = CScoped<RegKeyTraits>;
using CScopedView = CScoped<ViewTraits>;

// The bytes of a mapped view that can be read: the committed pages from its start on.
// A block published reserved but not committed reads as 0, and nothing past the last
// committed page counts, however far the reserved region reaches.
size_t CommittedViewSize(const void* view);
