#include "remote/RemotePassword.h"

#include "core/ZandrelCpuApp.h"
#include "remote/TextCipher.h"

#include <wincrypt.h>

#include <vector>

namespace {

const wchar_t kGeneral[] = L"general";
const int kPrefixLength = 4;

// Acquired once and kept for the run: an acquisition costs milliseconds, and every
// store and every load hashes. 0 when none could be had.
HCRYPTPROV HashProvider() {
    static const HCRYPTPROV provider = [] {
        HCRYPTPROV p = 0;
        return CryptAcquireContextW(&p, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ? p : HCRYPTPROV(0);
    }();
    return provider;
}

// The stored text is only obscured, so the check reveals nothing it does not.
CStringA PlainTextCheck(const CStringA& plain) {
    CStringA hex;
    HCRYPTHASH hash = 0;
    if (!HashProvider() || !CryptCreateHash(HashProvider(), CALG_SHA_256, 0, 0, &hash)) return hex;
    BYTE digest[32];
    DWORD size = sizeof digest;
    if (CryptHashData(hash, reinterpret_cast<const BYTE*>(plain.GetString()), DWORD(plain.GetLength()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == sizeof digest)
        for (BYTE b : digest) hex.AppendFormat("%02x", b);
    CryptDestroyHash(hash);
    return hex;
}

// A key for the link that no manager can know: the status replies stay unreadable.
CStringA UnknownKey() {
    CStringA key;
    BYTE bytes[24];
    if (HashProvider() && CryptGenRandom(HashProvider(), sizeof bytes, bytes)) {
        for (BYTE b : bytes) key.AppendFormat("%02x", b);
        return key;
    }
    char text[33];
    RandomText(text, 32);
    return text;
}

}  // namespace

CStringA BuildPasswordKey() {
    const CStringA setting(theApp.GetProfileString(kGeneral, L"OM_Password_Key", L""));
    if (!setting.IsEmpty()) return setting;
    // Built from pieces so the whole key never stands in the program as one string.
    CStringA key = CStringA("Kel") + "vane" + "Remote";
    key.SetAt(2, '7');
    key.SetAt(7, '#');
    return key;
}

StoredRemotePassword StoreRemotePassword(const CStringA& password) {
    StoredRemotePassword stored;
    if (password.IsEmpty()) return stored;
    char prefix[kPrefixLength + 1];
    RandomText(prefix, kPrefixLength);
    const CStringA plain = CStringA(prefix) + password.Left(kRemotePasswordLimit);
    std::vector<char> out(kStoredPasswordCapacity);
    EncryptToText(plain, out.data(), BuildPasswordKey(), out.size());
    stored.text = out.data();
    stored.check = PlainTextCheck(plain);
    return stored;
}

bool LoadRemotePassword(const StoredRemotePassword& stored, CStringA& password) {
    password.Empty();
    if (stored.text.IsEmpty()) return true;
    std::vector<char> out(kStoredPasswordCapacity);
    DecryptFromText(stored.text, out.data(), BuildPasswordKey(), out.size());
    const CStringA plain(out.data());
    // Under another key the bytes are random and may end after a byte or two: a
    // password anyone could guess. Only a read-back that matches its check counts.
    if (plain.GetLength() > kPrefixLength && !stored.check.IsEmpty() && PlainTextCheck(plain) == stored.check) {
        password = plain.Mid(kPrefixLength).Left(kRemotePasswordLimit);
        return true;
    }
    password = stored.text.Left(kRemotePasswordLimit);
    return false;
}

bool SaveRemotePassword(const CStringA& password) {
    const StoredRemotePassword stored = StoreRemotePassword(password);
    const bool text = theApp.WriteProfileString(kGeneral, L"OM_Password", CString(stored.text));
    return theApp.WriteProfileString(kGeneral, L"OM_Password_Check", CString(stored.check)) && text;
}

bool ReadRemotePassword(CStringA& password, RemotePasswordFault* fault) {
    if (fault) *fault = RemotePasswordFault::None;
    CString text;
    const CWinApp::ProfileRead read = theApp.QueryProfileString(kGeneral, L"OM_Password", text);
    if (read != CWinApp::ProfileRead::Text && read != CWinApp::ProfileRead::Absent) {
        // Read as no password, it would open the server to changes from anyone.
        password = UnknownKey();
        if (fault) *fault = RemotePasswordFault::NotText;
        return false;
    }
    StoredRemotePassword stored;
    stored.text = CStringA(text);
    stored.check = CStringA(theApp.GetProfileString(kGeneral, L"OM_Password_Check", L""));
    const bool readBack = LoadRemotePassword(stored, password);
    if (!readBack && fault) *fault = RemotePasswordFault::WrongKey;
    return readBack;
}
