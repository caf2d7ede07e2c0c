// The stored remote password: round trips through the profile's text form, the random
// prefix, the 256-byte cut and the storage key setting.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "remote/RemotePassword.h"
#include "tests/common/TestSupport.h"

#include <string>
#include <vector>

namespace {

class StoredPassword : public ::testing::Test {
protected:
    void SetUp() override {
        AfxGetApp()->SetRegistryKey(L"Zandrel");
        kvtest::RemoveTestProfile();
    }
    void TearDown() override { kvtest::RemoveTestProfile(); }
};

}  // namespace

TEST_F(StoredPassword, RoundTripsWithANewPrefixEachTime) {
    EXPECT_EQ(std::string(StoreRemotePassword("")), "");
    EXPECT_EQ(std::string(LoadRemotePassword("")), "");
    for (const char* password : {"a", "pass word", "\xe9t\xe9 \xff", "12345678901234567890"}) {
        SCOPED_TRACE(password);
        const CStringA first = StoreRemotePassword(password);
        const CStringA second = StoreRemotePassword(password);
        EXPECT_NE(std::string(first), std::string(second));
        EXPECT_EQ(std::string(first).find(password), std::string::npos);
        // The stored text survives the profile's wide string value.
        theApp.WriteProfileString(L"general", L"OM_Password", CString(first));
        const CStringA back(theApp.GetProfileString(L"general", L"OM_Password", L""));
        EXPECT_EQ(std::string(LoadRemotePassword(back)), password);
        EXPECT_EQ(std::string(LoadRemotePassword(second)), password);
    }
    const std::string longer(300, 'L');
    EXPECT_EQ(std::string(LoadRemotePassword(StoreRemotePassword(longer.c_str()))), longer.substr(0, 256));
}

TEST_F(StoredPassword, TheStorageKeyComesFromTheProfileWhenSet) {
    EXPECT_EQ(BuildPasswordKey().GetLength(), 13);
    const CStringA stored = StoreRemotePassword("hunter2");
    theApp.WriteProfileString(L"general", L"OM_Password_Key", L"another storage key");
    EXPECT_EQ(std::string(BuildPasswordKey()), "another storage key");
    EXPECT_NE(std::string(LoadRemotePassword(stored)), "hunter2");  // stored under the default
    EXPECT_EQ(std::string(LoadRemotePassword(StoreRemotePassword("hunter2"))), "hunter2");
}

TEST_F(StoredPassword, AStoredPasswordNeverReadsBackEmptyUnderAnotherKey) {
    // About one in fifty stored texts decrypts under a wrong key to a zero in its first
    // five bytes; none of them may leave the server without a password.
    std::vector<CStringA> stored;
    for (int i = 0; i < 500; ++i) stored.push_back(StoreRemotePassword(CStringA("pw") + std::to_string(i).c_str()));
    theApp.WriteProfileString(L"general", L"OM_Password_Key", L"another storage key");
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_FALSE(LoadRemotePassword(stored[i]).IsEmpty()) << i;
}
