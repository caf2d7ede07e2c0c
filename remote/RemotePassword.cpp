#include "remote/RemotePassword.h"

#include "core/ZandrelCpuApp.h"
#include "remote/TextCipher.h"

#include <vector>

CStringA BuildPasswordKey() {
    const CStringA setting(theApp.GetProfileString(L"general", L"OM_Password_Key", L""));
    if (!setting.IsEmpty()) return setting;
    // Built from pieces so the whole key never stands in the program as one string.
    CStringA key = CStringA("Kel") + "vane" + "Remote";
    key.SetAt(2, '7');
    key.SetAt(7, '#');
    return key;
}

CStringA StoreRemotePassword(const CStringA& password) {
    if (password.IsEmpty()) return CStringA();
    char prefix[5];
    RandomText(prefix, 4);
    const CStringA plain = CStringA(prefix) + password.Left(kRemotePasswordLimit);
    std::vector<char> out(kStoredPasswordCapacity);
    EncryptToText(plain, out.data(), BuildPasswordKey(), out.size());
    return CStringA(out.data());
}

CStringA LoadRemotePassword(const CStringA& stored) {
    if (stored.IsEmpty()) return CStringA();
    std::vector<char> out(kStoredPasswordCapacity);
    DecryptFromText(stored, out.data(), BuildPasswordKey(), out.size());
    const CStringA password = CStringA(out.data()).Mid(4).Left(kRemotePasswordLimit);
    // Under another key the bytes can hold a zero early on. An empty password would
    // leave the server open to every change: what was stored stays the password, one
    // that no manager knows, until the user types it again.
    return password.IsEmpty() ? stored.Left(kRemotePasswordLimit) : password;
}
