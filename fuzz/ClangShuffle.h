#pragma once
// GCC's two-vector __builtin_shuffle for clang, which only has the constant-index form: the
// renderer's kernels keep their masks as vectors. Forced into the files that use it in this build.
#ifdef __clang__
template <typename V, typename M>
inline V orv_fuzz_shuffle(V a, V b, M mask) noexcept {
    constexpr int n = sizeof(V) / sizeof(a[0]);
    V out{};
    for (int i = 0; i < n; ++i) {
        const int k = int(mask[i]) & (2 * n - 1);
        out[i] = k < n ? a[k] : b[k - n];
    }
    return out;
}
#define __builtin_shuffle(a, b, mask) orv_fuzz_shuffle(a, b, mask)
#endif
