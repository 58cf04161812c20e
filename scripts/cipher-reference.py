#!/usr/bin/env python3
# A second, independent implementation of the engine's block cipher (BFEncrypt), written from its definition;
# it printed the frozen vectors of Tests/Qov/KernelStandard/Plugins/BFEncryptTest.cpp.
import importlib.util
import os
here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('g', os.path.join(here, 'gen-blowfish-init.py'))
g = importlib.util.module_from_spec(spec); spec.loader.exec_module(g)
W = g.pi_words(18 + 1024)
M = 0xFFFFFFFF
K = 0x6B8E2D47
class C:
    def __init__(self, key):
        buf = bytes(key[i % len(key)] for i in range(56))
        self.P = W[:18]
        self.S = [W[18+256*i:18+256*(i+1)] for i in range(4)]
        for i in range(18):
            o = 4*(i % 14)
            self.P[i] ^= int.from_bytes(buf[o:o+4], 'little')
        L = R = 0
        for j in range(9):
            L, R = self.enc(L, R); self.P[2*j] = L; self.P[2*j+1] = R
        for i in range(256):
            L, R = self.enc(L, R); self.S[0][0] = L; self.S[1][0] = R
            L, R = self.enc(L, R); self.S[2][1] = L; self.S[3][1] = R
    def F(self, x):
        b0, b1, b2, b3 = x & 255, (x >> 8) & 255, (x >> 16) & 255, x >> 24
        return ((((self.S[0][b0] + (self.S[1][b1] & 1)) & M) ^ K) + (self.S[3][b3] & 1) + self.S[2][b2]) & M
    def enc(self, L, R):
        for i in range(16):
            L ^= self.P[i]
            R ^= self.F(L) ^ K
            L, R = R, L
        L, R = R, L
        R ^= self.P[16]; L ^= self.P[17]
        return L, R
    def block(self, b):
        L = int.from_bytes(b[:4], 'little'); R = int.from_bytes(b[4:8], 'little')
        L, R = self.enc(L, R)
        return L.to_bytes(4, 'little') + R.to_bytes(4, 'little')
    def buf(self, data):
        d = bytearray(data); n = len(d); whole = n - n % 8
        for a in range(0, whole, 8):
            d[a:a+8] = self.block(d[a:a+8])
        if whole != n:
            d[n-8:n] = self.block(d[n-8:n])
        return bytes(d)
def h(b): return b.hex().upper()
c = C(b"Trellan!")
print("key8 zero block", h(c.buf(bytes(8))))
pt = bytes(range(13))
print("key8 13 bytes", h(c.buf(pt)))
k56 = bytes((i * 37 + 11) & 255 for i in range(56))
c2 = C(k56)
print("key56 16 bytes", h(c2.buf(bytes(range(0x40, 0x50)))))
c3 = C(bytes(8) )
print("block L,R=(0,0) key zero8", [hex(x) for x in c3.enc(0,0)])
