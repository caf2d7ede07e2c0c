// The text cipher of the remote link and the stored remote password: Blowfish in CBC
// mode keyed by a text, each 8-byte block written as 10 characters of 1 to 128, so a
// cipher text never holds a NUL. And the random printable text of the status and the
// stored password. Free functions; nothing outlives a call.
#pragma once

#include <cstddef>
#include <cstdint>

// Every chain, in both directions and for every key, starts from this value ("Kelvane!"
// in ASCII). The remote manager must use the same one.
const uint64_t kCipherInitialChain = 0x4B656C76616E6521ull;

struct CipherContext {
    uint32_t P[18];
    uint32_t S[4][256];
};

// The key schedule: the initial tables, the key bytes taken cyclically into the
// P-array (only the first 72 bytes count), then 521 chained encryptions of (0, 0).
void CipherSetKey(CipherContext* ctx, const unsigned char* key, size_t length);
// One block, in place.
void CipherEncryptBlock(const CipherContext* ctx, uint32_t* left, uint32_t* right);
void CipherDecryptBlock(const CipherContext* ctx, uint32_t* left, uint32_t* right);

// Both take NUL-ended 8-bit texts and write a NUL-ended text of at most capacity bytes,
// NUL included. When the whole result does not fit they stop after the last whole
// group (block) that does and return false; true when everything was written.
bool EncryptToText(const char* plain, char* out, const char* key, size_t capacity);
bool DecryptFromText(const char* cipher, char* out, const char* key, size_t capacity);

// Writes n characters of the 85-character alphabet, then a NUL (buffer of n + 1).
void RandomText(char* buffer, int n);

// The length of the cipher text for a plain text of n bytes.
inline size_t CipherTextLength(size_t n) { return (n + 7) / 8 * 10; }
