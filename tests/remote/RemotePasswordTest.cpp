// The stored remote password: round trips through the profile's text form, the random
// prefix, the 256-byte cut and the storage key setting; a read-back that is not what
// was stored (another key, a missing or wrong check) is known for what it is.
#include <gtest/gtest.h>

#include "core/ZandrelCpuApp.h"
#include "remote/RemotePassword.h"
#include "remote/TextCipher.h"
#include "tests/common/TestSupport.h"

#include <cstring>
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

std::string Loaded(const StoredRemotePassword& stored, bool expectReadBack) {
    CStringA password;
    EXPECT_EQ(LoadRemotePassword(stored, password), expectReadBack);
    return password.GetString();
}

}  // namespace

TEST_F(StoredPassword, RoundTripsWithANewPrefixEachTime) {
    const StoredRemotePassword none = StoreRemotePassword("");
    EXPECT_EQ(std::string(none.text), "");
    EXPECT_EQ(std::string(none.check), "");
    EXPECT_EQ(Loaded(none, true), "");
    for (const char* password : {"a", "pass word", "\xe9t\xe9 \xff", "12345678901234567890"}) {
        SCOPED_TRACE(password);
        const StoredRemotePassword first = StoreRemotePassword(password);
        const StoredRemotePassword second = StoreRemotePassword(password);
        EXPECT_NE(std::string(first.text), std::string(second.text));
        EXPECT_NE(std::string(first.check), std::string(second.check));
        EXPECT_EQ(first.check.GetLength(), 64);
        EXPECT_EQ(std::string(first.text).find(password), std::string::npos);
        EXPECT_EQ(Loaded(second, true), password);
        // Both values survive the profile's wide string values.
        ASSERT_TRUE(SaveRemotePassword(password));
        CStringA back;
        EXPECT_TRUE(ReadRemotePassword(back));
        EXPECT_EQ(std::string(back), password);
    }
    const std::string longer(300, 'L');
    EXPECT_EQ(Loaded(StoreRemotePassword(longer.c_str()), true), longer.substr(0, 256));
}

TEST_F(StoredPassword, TheStorageKeyComesFromTheProfileWhenSet) {
    EXPECT_EQ(BuildPasswordKey().GetLength(), 13);
    const StoredRemotePassword stored = StoreRemotePassword("hunter2");
    theApp.WriteProfileString(L"general", L"OM_Password_Key", L"another storage key");
    EXPECT_EQ(std::string(BuildPasswordKey()), "another storage key");
    EXPECT_EQ(Loaded(stored, false), std::string(stored.text));  // stored under the default
    EXPECT_EQ(Loaded(StoreRemotePassword("hunter2"), true), "hunter2");
}

TEST_F(StoredPassword, NoPasswordStoredUnderAnotherKeyReadsBack) {
    // A short password and its prefix fill one cipher block. Under a wrong key about one
    // such text in 250 decrypts to a 1-byte password, as many to 2 bytes and more to
    // none; every one must be caught, and none may leave a short key behind.
    std::vector<StoredRemotePassword> stored;
    for (int i = 0; i < 600; ++i) {
        CStringA password;
        password.Format("p%03d", i);
        stored.push_back(StoreRemotePassword(password));
    }
    const char* const otherKey = "another storage key";
    theApp.WriteProfileString(L"general", L"OM_Password_Key", CString(otherKey));
    int guessable = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Loaded(stored[i], false), std::string(stored[i].text));
        char plain[kStoredPasswordCapacity];
        DecryptFromText(stored[i].text, plain, otherKey, sizeof plain);
        if (strlen(plain) <= 6) ++guessable;
    }
    EXPECT_GT(guessable, 0) << "the sample holds no read-back of 2 bytes or less";
}

TEST_F(StoredPassword, ATextWithoutItsOwnCheckDoesNotReadBack) {
    const StoredRemotePassword stored = StoreRemotePassword("hunter2");
    const StoredRemotePassword other = StoreRemotePassword("hunter2");
    std::string flipped(stored.check);
    flipped[0] = flipped[0] == '0' ? '1' : '0';
    const struct {
        const char* what;
        CStringA check;
    } cases[] = {
        {"no check, as a build without it stored", ""},
        {"the check of another store", other.check},
        {"one digit changed", flipped.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Loaded({stored.text, c.check}, false), std::string(stored.text));
    }
    // Through the profile: the stored text alone, as an older build left it.
    theApp.WriteProfileString(L"general", L"OM_Password", CString(stored.text));
    CStringA back;
    EXPECT_FALSE(ReadRemotePassword(back));
    EXPECT_EQ(std::string(back), std::string(stored.text));
}
