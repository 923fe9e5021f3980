"""A float32 replay of the CPU matrix multiply's loop order.

  gemm_reference.py <cases.bin>

<cases.bin>: records of u8 transA, u8 transB, s32 M, N, K, lda, ldb, ldc,
f32 alpha, beta, u32 counts of A, B and C, then A, B, C before and C after
(float32). Each C after must equal the replay bit for bit (NaN for NaN).
"""
import struct
import sys

import numpy as np

F = np.float32


def replay(ta, tb, m, n, k, lda, ldb, ldc, alpha, beta, a, b, c):
    c = c.copy()
    for i in range(m):
        for j in range(n):
            p = i * ldc + j
            if beta == 0:
                c[p] = F(0)
            elif beta != 1:
                c[p] = F(c[p] * beta)
    if alpha == 0:
        return c

    def op_a(i, kk):
        return a[kk * lda + i] if ta else a[i * lda + kk]

    with np.errstate(all="ignore"):
        if tb:
            for i in range(m):
                for j in range(n):
                    s = F(0)
                    for kk in range(k):
                        s = F(s + F(op_a(i, kk) * b[j * ldb + kk]))
                    c[i * ldc + j] = F(F(s * alpha) + c[i * ldc + j])
            return c
        pairs = [(i, kk) for i in range(m) for kk in range(k)] if not ta else \
            [(i, kk) for kk in range(k) for i in range(m)]
        for i, kk in pairs:
            av = F(alpha * op_a(i, kk))
            if av == 0:
                continue
            for j in range(n):
                c[i * ldc + j] = F(F(av * b[kk * ldb + j]) + c[i * ldc + j])
    return c


def main():
    data = open(sys.argv[1], "rb").read()
    pos, cases, bad = 0, 0, 0
    while pos < len(data):
        ta, tb = struct.unpack_from("<BB", data, pos)
        pos += 2
        m, n, k, lda, ldb, ldc = struct.unpack_from("<6i", data, pos)
        pos += 24
        alpha, beta = (F(v) for v in struct.unpack_from("<2f", data, pos))
        pos += 8
        na, nb, nc = struct.unpack_from("<3I", data, pos)
        pos += 12
        arrays = []
        for count in (na, nb, nc, nc):
            arrays.append(np.frombuffer(data, np.float32, count, pos).copy())
            pos += 4 * count
        a, b, c0, got = arrays
        want = replay(ta, tb, m, n, k, lda, ldb, ldc, alpha, beta, a, b, c0)
        cases += 1
        if want.tobytes() != got.tobytes() and not np.array_equal(want, got, equal_nan=True):
            bad += 1
            print("transA %d transB %d M %d N %d K %d alpha %g beta %g differs" % (ta, tb, m, n, k, alpha, beta))
    print("%d cases, %d differ" % (cases, bad))
    return 1 if bad or cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
