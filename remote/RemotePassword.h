// The remote password as the Preference page stores it in the profile
// (general/OM_Password): 4 random characters and the password, encrypted with the
// storage key; beside it (general/OM_Password_Check) a check of that plain text, so a
// read-back under another key is known for what it is.
#pragma once

#include "framework/KvString.h"

const int kRemotePasswordLimit = 256;  // bytes of the password that count
const int kStoredPasswordCapacity = 2048;

// The storage key: the profile's general/OM_Password_Key when one is set there, else the
// program's default of 13 printable characters.
CStringA BuildPasswordKey();

// The two profile values of one stored password; both empty for an empty password.
struct StoredRemotePassword {
    CStringA text;   // the cipher text
    CStringA check;  // SHA-256 of the plain text, in hex; empty when it could not be made
};

// The stored form under a new random prefix. The password is cut to 256 bytes first.
StoredRemotePassword StoreRemotePassword(const CStringA& password);
// True when the stored form reads back as what was stored: an empty text (no password),
// or a text whose decryption under the storage key matches its check. Then password is
// the password. False otherwise (another key, a missing or wrong check): password is the
// stored text, a key that no manager knows.
bool LoadRemotePassword(const StoredRemotePassword& stored, CStringA& password);

// Why a stored password did not read back.
enum class RemotePasswordFault {
    None,
    WrongKey,  // a text that does not match its check: another key, or no check
    NotText,   // general/OM_Password is there but cannot be read as text
};

// The same through the profile's general/OM_Password and general/OM_Password_Check.
// Only an absent value or an empty text means no password. A value that cannot be read
// as text does not read back either: then password is a random key that no manager knows.
bool SaveRemotePassword(const CStringA& password);
bool ReadRemotePassword(CStringA& password, RemotePasswordFault* fault = nullptr);
