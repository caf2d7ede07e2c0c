# An independent reading of the text cipher's rules, used to make the expected rows of
# the cipher table in TextCipherTest.cpp and the worked example in docs/remote-protocol.md.
#   python3 tests/remote/cipher_reference.py KEY PLAIN...   (texts as Python escapes)
import sys

def pi_words(count):
    n = count * 8 + 16
    one = 1 << (4 * n + 64)
    def atan_inv(x):
        total = term = one // x
        k, sign = 1, -1
        while term:
            term //= x * x
            total += sign * (term // (2 * k + 1))
            sign, k = -sign, k + 1
        return total
    h = format((16 * atan_inv(5) - 4 * atan_inv(239) - 3 * one) >> 64, 'x').rjust(n, '0')
    return [int(h[i * 8:i * 8 + 8], 16) for i in range(count)]

M = 0xFFFFFFFF
W = pi_words(18 + 1024)
CHAIN = 0x4B656C76616E6521

class Blowfish:
    def __init__(self, key):
        self.P = W[:18]
        self.S = [W[18 + 256 * i:18 + 256 * (i + 1)] for i in range(4)]
        j = 0
        for i in range(18):
            w = 0
            for _ in range(4):
                w = (w << 8) | (key[j] if key else 0)
                if key:
                    j = (j + 1) % len(key)
            self.P[i] ^= w
        l = r = 0
        for i in range(0, 18, 2):
            l, r = self.enc(l, r)
            self.P[i], self.P[i + 1] = l, r
        for s in self.S:
            for i in range(0, 256, 2):
                l, r = self.enc(l, r)
                s[i], s[i + 1] = l, r

    def f(self, x):
        S = self.S
        return ((((S[0][x >> 24] + S[1][(x >> 16) & 255]) & M) ^ S[2][(x >> 8) & 255]) + S[3][x & 255]) & M

    def enc(self, l, r):
        for i in range(16):
            l ^= self.P[i]
            r ^= self.f(l)
            l, r = r, l
        l, r = r, l
        return l ^ self.P[17], r ^ self.P[16]

def encrypt(plain, key):
    bf = Blowfish(key)
    cl, cr = CHAIN >> 32, CHAIN & M
    out = bytearray()
    for pos in range(0, len(plain), 8):
        b = plain[pos:pos + 8].ljust(8, b'\0')
        l = int.from_bytes(b[:4], 'little') ^ cl
        r = int.from_bytes(b[4:], 'little') ^ cr
        cl, cr = bf.enc(l, r)
        v = (cl << 32) | cr
        if v >= 1 << 63:
            v -= 1 << 64
        out += bytes(((v >> (7 * k)) & 127) + 1 for k in range(10))
    return bytes(out)

if __name__ == '__main__':
    key = sys.argv[1].encode('latin-1').decode('unicode_escape').encode('latin-1')
    for p in sys.argv[2:]:
        plain = p.encode('latin-1').decode('unicode_escape').encode('latin-1')
        c = encrypt(plain, key)
        print(repr(plain), '->', ''.join('\\x%02X' % x for x in c))
