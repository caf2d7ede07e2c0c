// The remote password as the Preference page stores it in the profile
// (general/OM_Password): 4 random characters and the password, encrypted with the
// storage key.
#pragma once

#include "framework/KvString.h"

const int kRemotePasswordLimit = 256;  // bytes of the password that count
const int kStoredPasswordCapacity = 2048;

// The storage key: the profile's general/OM_Password_Key when one is set there, else the
// program's default of 13 printable characters.
CStringA BuildPasswordKey();
// The cipher text to store; empty for an empty password. The password is cut to 256
// bytes first.
CStringA StoreRemotePassword(const CStringA& password);
// The password back from its stored form (unreadable bytes when it was stored under
// another key, never empty then); empty for an empty stored text.
CStringA LoadRemotePassword(const CStringA& stored);
