// The text cipher against rows made by tests/remote/cipher_reference.py from the
// cipher's rules, the published Blowfish block vectors, round trips and the text form.
#include <gtest/gtest.h>

#include "remote/TextCipher.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The buffer is capacity plus 16 bytes of 0x7f, and only capacity is passed. A write past the
// limit lands in the slack, and a missing NUL shows up as extra characters.
std::string Encrypt(const std::string& plain, const std::string& key, size_t capacity = 32768) {
    std::vector<char> out(capacity + 16, '\x7f');
    EncryptToText(plain.c_str(), out.data(), key.c_str(), capacity);
    return out.data();
}

std::string Decrypt(const std::string& cipher, const std::string& key, size_t capacity = 32768) {
    std::vector<char> out(capacity + 16, '\x7f');
    DecryptFromText(cipher.c_str(), out.data(), key.c_str(), capacity);
    return out.data();
}

// The expected cipher text, given as escaped bytes.
struct CipherRow {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Longer than the 72 key bytes the cipher uses, for OnlyTheFirst72KeyBytesCount and the last row.
const std::string kLongKey(
    "01234567890123456789012345678901234567890123456789012345678901234567890123456789");  // 80 bytes

// Every started 8-byte block becomes a group of 10 characters: "A" gives 10, "Kelvane!x" gives 20
// and the 20-byte graph request gives 30. "Kelvane!" and "Kelvane!x" share their first group, so
// the first group depends only on the first block.
const CipherRow kRows[] = {
    {"secret", "", ""},
    {"secret", "A", "\x73\x04\x2B\x4E\x51\x07\x67\x69\x57\x80"},
    {"secret", "status", "\x04\x61\x16\x24\x7A\x1A\x52\x5C\x07\x01"},
    {"secret", "Kelvane!", "\x70\x62\x59\x63\x5F\x52\x6E\x46\x50\x80"},
    {"secret", "Kelvane!x",
     "\x70\x62\x59\x63\x5F\x52\x6E\x46\x50\x80\x5E\x16\x21\x6C\x18\x49\x7D\x03\x2F\x80"},
    {"secret", "<OM_SET><SC60>",
     "\x2D\x54\x69\x0F\x01\x0E\x10\x4B\x18\x80\x43\x0F\x31\x1B\x5F\x6E\x01\x7C\x4B\x01"},
    {"secret", "\xe9t\xe9 \xff\x80", "\x2D\x46\x73\x11\x6D\x0A\x0B\x46\x80\x01"},
    {"abc", "OM_From_To1700000000",
     "\x6D\x01\x59\x59\x2B\x20\x6C\x53\x60\x01\x24\x79\x07\x7F\x11\x6E\x80\x43\x6E\x01\x3E\x6D\x03\x5D\x1E\x51\x02"
     "\x6A\x57\x80"},
    {"abc", "12345678abcdefgh",
     "\x71\x48\x32\x50\x45\x4C\x0F\x55\x50\x80\x75\x1B\x27\x22\x55\x3D\x56\x4F\x79\x80"},
    {"", "abc", "\x40\x27\x24\x16\x4C\x41\x14\x28\x2C\x80"},
    {kLongKey.c_str(), "long key text",
     "\x25\x24\x7D\x75\x5F\x4D\x16\x69\x5D\x80\x39\x37\x24\x06\x0B\x3E\x54\x65\x3B\x01"},
};

}  // namespace

// Each row is checked both ways: encryption must give the cipher and decryption must give the
// plain text back.
TEST(TextCipher, MatchesTheRowsMadeFromItsRules) {
    for (const CipherRow& row : kRows) {
        SCOPED_TRACE(std::string("key '") + row.key + "', plain '" + row.plain + "'");
        EXPECT_EQ(Encrypt(row.plain, row.key), row.cipher);
        EXPECT_EQ(Decrypt(row.cipher, row.key), row.plain);
    }
}

TEST(TextCipher, BlockFunctionMeetsThePublishedVectors) {
    struct Vector {
        std::string key;
        uint32_t l, r, cl, cr;
    };
    const Vector vectors[] = {
        {std::string(8, '\0'), 0, 0, 0x4EF99745, 0x6198DD78},
        {std::string(8, '\xff'), 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
        {"abcdefghijklmnopqrstuvwxyz", 0x424C4F57, 0x46495348, 0x324ED0FE, 0xF413A203},  // "BLOWFISH"
    };
    for (const Vector& v : vectors) {
        CipherContext ctx;
        // The key goes in with its size, not as a C string, so any byte may be part of it.
        CipherSetKey(&ctx, reinterpret_cast<const unsigned char*>(v.key.data()), v.key.size());
        uint32_t l = v.l, r = v.r;
        // Decrypting the result must restore the input, which tests the inverse path as well.
        CipherEncryptBlock(&ctx, &l, &r);
        EXPECT_EQ(l, v.cl);
        EXPECT_EQ(r, v.cr);
        CipherDecryptBlock(&ctx, &l, &r);
        EXPECT_EQ(l, v.l);
        EXPECT_EQ(r, v.r);
    }
}

TEST(TextCipher, RoundTripsEveryLengthUpTo40InTheTextForm) {
    std::string plain;
    for (int n = 0; n <= 40; ++n) {
        SCOPED_TRACE(n);
        const std::string c = Encrypt(plain, "pass word");
        // Besides the length, every character must lie in 1..128, and every tenth one (indexes 9,
        // 19, …) must be 1 or 128.
        ASSERT_EQ(c.size(), CipherTextLength(plain.size()));
        for (size_t i = 0; i < c.size(); ++i) {
            const unsigned char ch = (unsigned char)c[i];
            ASSERT_TRUE(ch >= 1 && ch <= 128) << i;
            if (i % 10 == 9) {
                ASSERT_TRUE(ch == 1 || ch == 128) << i;
            }
        }
        EXPECT_EQ(Decrypt(c, "pass word"), plain);
        // The chain always starts from the same value: the same text, the same cipher.
        EXPECT_EQ(Encrypt(plain, "pass word"), c);
        // * and % bind before +, so n=0 adds 0x7B and n=1 adds 0xA0. Every byte lies in
        // 0x7B..0xFF, none is NUL, and the string stays whole.
        plain += char(0x7B + n * 37 % 133);  // printable and high bytes alike
    }
}

// The two keys share their first 72 bytes and differ only after them. Changing the 72nd byte must
// change the cipher.
TEST(TextCipher, OnlyTheFirst72KeyBytesCount) {
    const std::string a = kLongKey.substr(0, 72) + "tail one";
    const std::string b = kLongKey.substr(0, 72) + "other tail, longer";
    EXPECT_EQ(Encrypt("same text", a), Encrypt("same text", b));
    EXPECT_NE(Encrypt("same text", kLongKey.substr(0, 71) + "X"), Encrypt("same text", a));
    EXPECT_EQ(Decrypt(Encrypt("same text", a), b), "same text");
}

// Decryption never reports an error: a wrong key just yields other text, and a cut group is still
// decoded.
TEST(TextCipher, WrongKeyAndCutGroupsDecodeWithoutError) {
    const std::string c = Encrypt("status request", "right");
    EXPECT_NE(Decrypt(c, "wrong"), "status request");
    // 15 characters: the first group as usual, the cut 5 as the all-zero block chained
    // to the first one.
    const std::string cut = c.substr(0, 15);
    const std::string first = Decrypt(c.substr(0, 10), "right");
    EXPECT_EQ(first, "status r");
    const std::string withZero = Decrypt(cut, "right");
    EXPECT_EQ(withZero.substr(0, 8), first);
    // A trailing group of ten 0x01 characters decodes the same as the missing five.
    EXPECT_EQ(Decrypt(c.substr(0, 10) + std::string(10, '\x01'), "right"), withZero);
    // Characters outside 1-128 read by their low seven bits.
    std::string high = c;
    high[0] = char((unsigned char)high[0] + 128);
    EXPECT_EQ(Decrypt(high, "right"), "status request");
}

// capacity counts the NUL. The 130 characters fit only from 131 on, and only whole groups are
// written: capacity 55 gives 50 characters, and 1 or 10 give the empty text.
TEST(TextCipher, NeverWritesPastTheCapacity) {
    const std::string plain(100, 'p');  // 13 groups, 130 characters
    for (size_t capacity : {1u, 10u, 11u, 55u, 130u, 131u}) {
        SCOPED_TRACE(capacity);
        std::vector<char> out(capacity + 8, '\x7f');
        const bool whole = EncryptToText(plain.c_str(), out.data(), "k", capacity);
        // True only when the whole text fit.
        EXPECT_EQ(whole, capacity >= 131);
        const size_t len = strlen(out.data());
        EXPECT_LT(len, capacity);
        EXPECT_EQ(len % 10, 0u);
        // The byte at capacity must keep its 0x7f.
        EXPECT_EQ(out[capacity], '\x7f');
        std::vector<char> back(capacity + 8, '\x7f');
        DecryptFromText(Encrypt(plain, "k").c_str(), back.data(), "k", capacity);
        EXPECT_LT(strlen(back.data()), capacity);
        EXPECT_EQ(back[capacity], '\x7f');
    }
}

// RandomText writes n characters plus a NUL; 0 writes only the NUL.
TEST(RandomText, DrawsFromTheAlphabetAndEndsWithNul) {
    const std::string alphabet =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!@#$%^&*()_+=-`:;|?,./";
    char buffer[400];
    // The 'X' fill makes a missing NUL visible to strlen.
    memset(buffer, 'X', sizeof buffer);
    RandomText(buffer, 0);
    EXPECT_EQ(buffer[0], '\0');
    RandomText(buffer, 7);
    EXPECT_EQ(strlen(buffer), 7u);
    // 399 characters plus the NUL fill all 400 bytes.
    RandomText(buffer, 399);
    for (int i = 0; i < 399; ++i) ASSERT_NE(alphabet.find(buffer[i]), std::string::npos) << int(buffer[i]);
    // With neither '<' nor '>', the text can sit inside a tag such as <RS...> without ending it.
    EXPECT_EQ(strchr(buffer, '<'), nullptr);
    EXPECT_EQ(strchr(buffer, '>'), nullptr);
}
