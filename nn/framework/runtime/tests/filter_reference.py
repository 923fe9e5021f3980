"""The output-size and 'SAME'-padding rules of filter windows, replayed in
Python with C's integer division (toward zero), over kernels 1-5, strides
1-3, dilations 1-2, paddings 0-2 before and after and inputs 1-12.

One line per case, in the order the test builds its own:

  k=.. s=.. d=.. b=.. a=.. in=.. conv=.. convT=.. floor=.. ceil=<n|fail>
  same=.. sameT=.. samePad=<before>/<after> countFloor=<n|-> countCeil=<n|->

The counts are the window positions themselves, where they are defined:
a window starts at p * s (p >= 0) in the padded input of in + b + a and
spans d * (k - 1) + 1; without ceil mode it must end inside the padded
input; in ceil mode it must start inside the input or its leading padding
and may run past the padded end by less than one stride. They are given
where the window fits the padded input, and for ceil mode only where a
padding is not 0.
"""


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def ceil_c(a, b):
    return cdiv(a + b - 1, b)


def conv(k, s, d, b, a, n):
    return cdiv(n + b + a - (k - 1) * d - 1, s) + 1


def conv_transpose(k, s, d, b, a, n):
    return (k - 1) * d + s * (n - 1) - b - a + 1


def pool(k, s, d, b, a, n, ceil_mode):
    c = n + b + a - d * (k - 1) - 1
    if not ceil_mode:
        return cdiv(c, s) + 1
    q = ceil_c(c, s)
    if b == 0 and a == 0:
        return q + 1
    if q * s < n + b:
        return q + 1
    if (q - 1) * s < n + b:
        return q
    return None


def count_floor(k, s, d, b, a, n):
    extent, padded = d * (k - 1) + 1, n + b + a
    p = 0
    while p * s + extent <= padded:
        p += 1
    return p


def count_ceil(k, s, d, b, a, n):
    extent, padded = d * (k - 1) + 1, n + b + a
    p = 0
    while p * s < n + b and p * s + extent <= padded + s - 1:
        p += 1
    return p


def main():
    out = []
    for k in range(1, 6):
        for s in range(1, 4):
            for d in range(1, 3):
                for b in range(3):
                    for a in range(3):
                        for n in range(1, 13):
                            ceil_size = pool(k, s, d, b, a, n, True)
                            same = ceil_c(n, s)
                            total = max(0, s * (same - 1) + (k - 1) * d + 1 - n)
                            fits = d * (k - 1) + 1 <= n + b + a
                            floor_count = count_floor(k, s, d, b, a, n) if fits else "-"
                            ceil_count = count_ceil(k, s, d, b, a, n) if fits and (b or a) else "-"
                            out.append(
                                "k=%d s=%d d=%d b=%d a=%d in=%d conv=%d convT=%d floor=%d ceil=%s same=%d sameT=%d "
                                "samePad=%d/%d countFloor=%s countCeil=%s" %
                                (k, s, d, b, a, n, conv(k, s, d, b, a, n), conv_transpose(k, s, d, b, a, n),
                                 pool(k, s, d, b, a, n, False), "fail" if ceil_size is None else ceil_size, same,
                                 n * s, total // 2, total - total // 2, floor_count, ceil_count))
    print("\n".join(out))


if __name__ == "__main__":
    main()
