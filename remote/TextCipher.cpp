/*
 * Implements the block cipher behind the remote link's text form. CipherSetKey fills a context
 * from the key, and Rounds runs one 64-bit block forward or backward through it. EncryptToText and
 * DecryptFromText chain blocks in CBC mode and map each cipher block to or from ten non-NUL
 * characters. Each text call builds its own context on the stack from the key text, so calls share
 * no state.
 */
#include "remote/TextCipher.h"

#include <cstdlib>
#include <cstring>

namespace {

#include "remote/CipherTables.inc"

inline uint32_t F(const CipherContext* c, uint32_t x) {
    // x's highest byte indexes S[0] and its lowest S[3], and the four lookups combine by add, xor,
    // add.
    return ((c->S[0][x >> 24] + c->S[1][(x >> 16) & 255]) ^ c->S[2][(x >> 8) & 255]) + c->S[3][x & 255];
}

// Bytes 1-4 of a block are the left word, 5-8 the right, each little-endian.
void LoadBlock(const unsigned char* b, uint32_t* l, uint32_t* r) {
    *l = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    *r = uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
}

void StoreBlock(uint32_t l, uint32_t r, unsigned char* b) {
    // The inverse of LoadBlock: each word is written back little-endian.
    for (int i = 0; i < 4; ++i) {
        b[i] = (unsigned char)(l >> (8 * i));
        b[4 + i] = (unsigned char)(r >> (8 * i));
    }
}

// Seven bits a character, plus 1; the tenth holds bit 63 spread by the arithmetic shift,
// so it reads 1 or 128.
void WriteGroup(uint32_t l, uint32_t r, char* out) {
    const int64_t v = int64_t((uint64_t(l) << 32) | r);
    // An all-zero block writes ten characters of value 1.
    for (int k = 0; k < 10; ++k) out[k] = char(((v >> (7 * k)) & 127) + 1);
}

// A group cut short by the end of the text reads as the all-zero block.
void ReadGroup(const unsigned char* c, size_t available, uint32_t* l, uint32_t* r) {
    uint64_t v = 0;
    if (available >= 10) {
        // Nine characters give bits 0-62; only the low bit of the tenth is used, for bit 63.
        for (int k = 0; k < 9; ++k) v |= uint64_t((c[k] - 1) & 127) << (7 * k);
        v |= uint64_t((c[9] - 1) & 1) << 63;
    }
    *l = uint32_t(v >> 32);
    *r = uint32_t(v);
}

void ContextFromKey(CipherContext* ctx, const char* key) {
    // A null key schedules as an empty key.
    CipherSetKey(ctx, reinterpret_cast<const unsigned char*>(key), key ? strlen(key) : 0);
}

}  // namespace

namespace {

// Sixteen rounds with the P-array in the given direction: forward encrypts, backward
// decrypts.
template <bool Backward>
void Rounds(const CipherContext* c, uint32_t* left, uint32_t* right) {
    auto p = [c](int i) { return c->P[Backward ? 17 - i : i]; };
    uint32_t l = *left, r = *right;
    for (int i = 0; i < 16; ++i) {
        // Each round XORs a P entry into the left half, mixes F of it into the right half, then
        // swaps the halves.
        l ^= p(i);
        r ^= F(c, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    *left = r ^ p(17);
    *right = l ^ p(16);
}

}  // namespace

void CipherEncryptBlock(const CipherContext* c, uint32_t* left, uint32_t* right) { Rounds<false>(c, left, right); }

void CipherDecryptBlock(const CipherContext* c, uint32_t* left, uint32_t* right) { Rounds<true>(c, left, right); }

void CipherSetKey(CipherContext* ctx, const unsigned char* key, size_t length) {
    memcpy(ctx->P, kInitialP, sizeof ctx->P);
    memcpy(ctx->S[0], kInitialS0, sizeof ctx->S[0]);
    memcpy(ctx->S[1], kInitialS1, sizeof ctx->S[1]);
    memcpy(ctx->S[2], kInitialS2, sizeof ctx->S[2]);
    memcpy(ctx->S[3], kInitialS3, sizeof ctx->S[3]);
    size_t j = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int k = 0; k < 4; ++k) {
            // Key bytes are packed big-endian, four to a word, wrapping to the key's start; an
            // empty key gives zero words, so P keeps its initial values.
            word = word << 8 | (length ? key[j] : 0u);
            if (length && ++j == length) j = 0;
        }
        ctx->P[i] ^= word;
    }
    // One (l, r) pair runs through all the encryptions below, each output feeding the next while
    // the tables being filled are already in use.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        CipherEncryptBlock(ctx, &l, &r);
        ctx->P[i] = l;
        ctx->P[i + 1] = r;
    }
    for (auto& box : ctx->S) {
        for (int i = 0; i < 256; i += 2) {
            CipherEncryptBlock(ctx, &l, &r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

bool EncryptToText(const char* plain, char* out, const char* key, size_t capacity) {
    if (capacity == 0) return false;
    out[0] = 0;
    CipherContext ctx;
    ContextFromKey(&ctx, key);
    // The chain's high half is the left word and its low half the right.
    uint32_t cl = uint32_t(kCipherInitialChain >> 32), cr = uint32_t(kCipherInitialChain);
    const size_t n = plain ? strlen(plain) : 0;
    size_t written = 0;
    for (size_t pos = 0; pos < n; pos += 8) {
        // Each group needs ten characters plus the NUL; when they do not fit, the text written so
        // far stays NUL-ended and false is returned.
        if (written + 10 + 1 > capacity) return false;
        unsigned char block[8] = {};
        // The last block is zero-padded: 13 bytes give two blocks and 20 characters, and an empty
        // text gives "".
        memcpy(block, plain + pos, n - pos < 8 ? n - pos : 8);
        uint32_t l, r;
        LoadBlock(block, &l, &r);
        l ^= cl;
        r ^= cr;
        CipherEncryptBlock(&ctx, &l, &r);
        // The cipher block becomes the chain XORed into the next plain block.
        cl = l;
        cr = r;
        WriteGroup(l, r, out + written);
        written += 10;
        out[written] = 0;
    }
    return true;
}

bool DecryptFromText(const char* cipher, char* out, const char* key, size_t capacity) {
    if (capacity == 0) return false;
    out[0] = 0;
    CipherContext ctx;
    ContextFromKey(&ctx, key);
    uint32_t cl = uint32_t(kCipherInitialChain >> 32), cr = uint32_t(kCipherInitialChain);
    const auto* c = reinterpret_cast<const unsigned char*>(cipher);
    const size_t n = cipher ? strlen(cipher) : 0;
    size_t written = 0;
    for (size_t pos = 0; pos < n; pos += 10) {
        uint32_t l, r;
        ReadGroup(c + pos, n - pos, &l, &r);
        // The cipher block is kept before it is decrypted, because it is the chain for the next
        // block.
        const uint32_t nextL = l, nextR = r;
        CipherDecryptBlock(&ctx, &l, &r);
        l ^= cl;
        r ^= cr;
        cl = nextL;
        cr = nextR;
        unsigned char block[8];
        StoreBlock(l, r, block);
        size_t len = 0;
        while (len < 8 && block[len]) ++len;
        if (written + len + 1 > capacity) return false;
        memcpy(out + written, block, len);
        written += len;
        out[written] = 0;
    }
    return true;
}

void RandomText(char* buffer, int n) {
    static const char kAlphabet[86] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
        "!@#$%^&*()_+=-`:;|?,./|";
    // Characters are drawn by rand() from the alphabet's first 85 entries; a negative n writes
    // nothing.
    for (int i = 0; i < n; ++i) buffer[i] = kAlphabet[rand() % 85];
    if (n >= 0) buffer[n] = 0;
}
