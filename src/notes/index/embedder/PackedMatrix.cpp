// Packed weight products. A kernel computes a block of MR rows of C by one
// panel of W held in vector registers (6 x 16 with AVX2, 12 x 32 with
// AVX-512), streaming the panel (contiguous after packing) against MR rows of
// A, in slices of the inner dimension that keep the panel in the first-level
// cache.
#include "notes/index/embedder/PackedMatrix.h"

#include <algorithm>
#include <cstring>

#include <Eigen/Core>

#if defined(__x86_64__)
#include <immintrin.h>
// Set for x86-64 only. Elsewhere the kernels aren't compiled, runs() accepts Portable alone and
// multiply() goes through Eigen.
#define KESTRIN_FAST_KERNELS 1
#endif

namespace kestrin {
namespace {

// Computes C = A * W for a W that is laid out once and used many times, with an optional bias,
// accumulation into C and ReLU. assign() copies W into the layout of the kernel picked at
// construction, or useStorage() points at memory already in that layout; multiply() then runs over
// it. With a vector kernel, fastProduct() cuts the inner dimension into slices, W into panels and
// A into blocks of rows, and C itself carries the partial sums from slice to slice. Otherwise W
// stays row-major and Eigen does the product.
constexpr int kSlice = 256; // inner-dimension slice

// Tells a kernel where its slice lies; a short inner dimension makes one slice both first and
// last. The bias must go in once, and ReLU must wait for the full sum: partial sums of -3 and 5
// make 2, but clamping after the first slice would give 5.
struct Step {
    bool first; // first slice: start from bias (and C when accumulating)
    bool last;  // last slice: apply ReLU when asked
    bool accumulate;
    bool relu;
};

using KernelFn = void (*)(int kc, const float* a, int lda, const float* panel, float* c, int ldc, int width,
                          const float* bias, Step step);

#ifdef KESTRIN_FAST_KERNELS

// AVX2 + FMA: 6 rows x 16 columns, twelve accumulators.
template <int MR>
__attribute__((target("avx2,fma"), noinline)) void kernelAvx2(int kc, const float* a, int lda, const float* panel,
                                                              float* c, int ldc, int width, const float* bias,
                                                              Step step)
{
    // Two registers for each row of C: six rows take 12 of AVX2's 16, which leaves room for b0, b1
    // and the broadcast value.
    __m256 acc[MR][2];
#pragma GCC unroll 6
    for (int r = 0; r < MR; ++r)
        acc[r][0] = acc[r][1] = _mm256_setzero_ps();
    for (int k = 0; k < kc; ++k) {
        const __m256 b0 = _mm256_loadu_ps(panel);
        const __m256 b1 = _mm256_loadu_ps(panel + 8);
        panel += 16;
#pragma GCC unroll 6
        for (int r = 0; r < MR; ++r) {
            // Each step adds A[r][k] times the panel's row k to row r's sums, so C is left alone
            // until the slice is done.
            const __m256 x = _mm256_broadcast_ss(a + r * lda + k);
            acc[r][0] = _mm256_fmadd_ps(x, b0, acc[r][0]);
            acc[r][1] = _mm256_fmadd_ps(x, b1, acc[r][1]);
        }
    }
    // A last panel narrower than 16 columns goes through this buffer, so whole registers can be
    // loaded and stored without touching memory to the right of C's last column. With 20 columns
    // the second panel has width 4.
    alignas(32) float tail[16];
    const __m256 zero = _mm256_setzero_ps();
#pragma GCC unroll 6
    for (int r = 0; r < MR; ++r) {
        float* row = c + r * ldc;
        float* out = width == 16 ? row : tail;
        if (width != 16)
            std::memcpy(tail, row, sizeof(float) * std::size_t(width));
        __m256 v0 = acc[r][0], v1 = acc[r][1];
        // Later slices go on from the partial sums in C. In the first slice C's old values are
        // added only when accumulating; otherwise they are overwritten.
        if (!step.first || step.accumulate) {
            v0 = _mm256_add_ps(v0, _mm256_loadu_ps(out));
            v1 = _mm256_add_ps(v1, _mm256_loadu_ps(out + 8));
        }
        if (step.first && bias) {
            v0 = _mm256_add_ps(v0, _mm256_loadu_ps(bias));
            v1 = _mm256_add_ps(v1, _mm256_loadu_ps(bias + 8));
        }
        if (step.last && step.relu) {
            v0 = _mm256_max_ps(v0, zero);
            v1 = _mm256_max_ps(v1, zero);
        }
        _mm256_storeu_ps(out, v0);
        _mm256_storeu_ps(out + 8, v1);
        // Only the first `width` values belong to C; the rest of the buffer is dropped.
        if (width != 16)
            std::memcpy(row, tail, sizeof(float) * std::size_t(width));
    }
}

// AVX-512: 12 rows x 32 columns, twenty-four accumulators; column tails masked.
template <int MR>
__attribute__((target("avx512f"), noinline)) void kernelAvx512(int kc, const float* a, int lda, const float* panel,
                                                               float* c, int ldc, int width, const float* bias,
                                                               Step step)
{
    // Twelve rows take 24 of AVX-512's 32 registers.
    __m512 acc[MR][2];
#pragma GCC unroll 12
    for (int r = 0; r < MR; ++r)
        acc[r][0] = acc[r][1] = _mm512_setzero_ps();
    for (int k = 0; k < kc; ++k) {
        const __m512 b0 = _mm512_loadu_ps(panel);
        const __m512 b1 = _mm512_loadu_ps(panel + 16);
        panel += 32;
#pragma GCC unroll 12
        for (int r = 0; r < MR; ++r) {
            const __m512 x = _mm512_set1_ps(a[r * lda + k]);
            acc[r][0] = _mm512_fmadd_ps(x, b0, acc[r][0]);
            acc[r][1] = _mm512_fmadd_ps(x, b1, acc[r][1]);
        }
    }
    // One bit for each column that exists. Width 20 gives m0 = 0xffff and m1 = (1 << 4) - 1 = 0xf;
    // width 10 gives m0 = 0x3ff and m1 = 0. The comparisons keep the shift count from going
    // negative.
    const __mmask16 m0 = width >= 16 ? __mmask16(0xffff) : __mmask16((1u << width) - 1);
    const __mmask16 m1 = width >= 32   ? __mmask16(0xffff)
                         : width <= 16 ? __mmask16(0)
                                       : __mmask16((1u << (width - 16)) - 1);
    const __m512 zero = _mm512_setzero_ps();
    // Zero unless this is the first slice, so the addition below needs no test for each row.
    __m512 bias0 = zero, bias1 = zero;
    if (step.first && bias) {
        bias0 = _mm512_maskz_loadu_ps(m0, bias);
        bias1 = _mm512_maskz_loadu_ps(m1, bias + 16);
    }
#pragma GCC unroll 12
    for (int r = 0; r < MR; ++r) {
        float* row = c + r * ldc;
        __m512 v0 = _mm512_add_ps(acc[r][0], bias0), v1 = _mm512_add_ps(acc[r][1], bias1);
        if (!step.first || step.accumulate) {
            // Masked loads don't touch the columns that are masked off, so reading at the end of a
            // row stays within it.
            v0 = _mm512_add_ps(v0, _mm512_maskz_loadu_ps(m0, row));
            v1 = _mm512_add_ps(v1, _mm512_maskz_loadu_ps(m1, row + 16));
        }
        if (step.last && step.relu) {
            // The masked form: GCC 12's plain _mm512_max_ps trips -Wmaybe-uninitialized.
            v0 = _mm512_maskz_max_ps(__mmask16(0xffff), v0, zero);
            v1 = _mm512_maskz_max_ps(__mmask16(0xffff), v1, zero);
        }
        // Columns past `width` keep what they held, so no buffer is needed here.
        _mm512_mask_storeu_ps(row, m0, v0);
        _mm512_mask_storeu_ps(row + 16, m1, v1);
    }
}

// Row-count dispatch tables: entry r computes r rows.
const KernelFn kAvx2Kernels[] = {nullptr,       kernelAvx2<1>, kernelAvx2<2>, kernelAvx2<3>,
                                 kernelAvx2<4>, kernelAvx2<5>, kernelAvx2<6>};
// The template argument fixes the row count at compile time, so the last, shorter block needs a
// kernel of its own. Entry 0 only makes the index equal the row count; fastProduct() asks for at
// least one row.
const KernelFn kAvx512Kernels[] = {nullptr,         kernelAvx512<1>, kernelAvx512<2>,  kernelAvx512<3>,
                                   kernelAvx512<4>, kernelAvx512<5>, kernelAvx512<6>,  kernelAvx512<7>,
                                   kernelAvx512<8>, kernelAvx512<9>, kernelAvx512<10>, kernelAvx512<11>,
                                   kernelAvx512<12>};

// The order of the loops is the point: one slice of one panel (256 * 16 floats, 16 KiB, with AVX2)
// is used for all the rows of A before the next is fetched. The slices go outermost and in
// ascending order, since each builds on the sums the one before left in C.
void fastProduct(const KernelFn* kernels, int rowsPerCall, int panelWidth, const float* a, int m, int lda,
                 const float* packed, int k, int n, float* c, int ldc, const PackedMatrix::Options& o)
{
    std::vector<float> biasTail;
    for (int k0 = 0; k0 < k; k0 += kSlice) {
        const int kc = std::min(kSlice, k - k0);
        // An inner dimension of 600 gives slices of 256, 256 and 88: only the one at 0 is first,
        // only the one at 512 is last.
        const Step step{k0 == 0, k0 + kc >= k, o.accumulate, o.relu};
        for (int j = 0; j < n; j += panelWidth) {
            const int width = std::min(panelWidth, n - j);
            // The panels before this one hold j * k floats, and k0 rows of this one are done. With
            // j = 32, k = 600, k0 = 256 and 16 columns to a panel, that is 19200 + 4096 = 23296.
            const float* panel = packed + std::size_t(j) * std::size_t(k) + std::size_t(k0) * std::size_t(panelWidth);
            const float* bias = o.bias ? o.bias + j : nullptr;
            if (bias && width != panelWidth) {
                // The kernels read a whole panel's worth of bias.
                biasTail.assign(std::size_t(panelWidth), 0.0f);
                std::memcpy(biasTail.data(), bias, sizeof(float) * std::size_t(width));
                bias = biasTail.data();
            }
            for (int i = 0; i < m; i += rowsPerCall) {
                // 14 rows in blocks of 6 go as 6, 6 and 2.
                const int mr = std::min(rowsPerCall, m - i);
                kernels[mr](kc, a + std::size_t(i) * std::size_t(lda) + k0, lda, panel,
                            c + std::size_t(i) * std::size_t(ldc) + j, ldc, width, bias, step);
            }
        }
    }
}

#endif

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Stride = Eigen::OuterStride<>;

} // namespace

bool PackedMatrix::runs(Kernel k)
{
#ifdef KESTRIN_FAST_KERNELS
    // Asked once and kept, as the processor doesn't change. The AVX2 kernels use fused
    // multiply-add as well, so both features must be there.
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    static const bool avx512 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f");
    }();
    switch (k) {
    case Kernel::Portable: return true;
    case Kernel::Avx2: return avx2;
    case Kernel::Avx512: return avx512;
    }
    return false;
#else
    return k == Kernel::Portable;
#endif
}

PackedMatrix::Kernel PackedMatrix::bestKernel()
{
    // Widest first: a processor with AVX-512 usually has AVX2 too.
    if (runs(Kernel::Avx512))
        return Kernel::Avx512;
    if (runs(Kernel::Avx2))
        return Kernel::Avx2;
    return Kernel::Portable;
}

// A kernel this processor can't run becomes Portable, so multiply() needn't ask again. The panel
// width is taken from kernel_, not from the argument, so that it fits after such a fallback;
// kernel_ must therefore be initialised first.
PackedMatrix::PackedMatrix(Kernel kernel)
    : kernel_(runs(kernel) ? kernel : Kernel::Portable), panel_(kernel_ == Kernel::Avx512 ? 32
                                                                : kernel_ == Kernel::Avx2 ? 16
                                                                                          : 0)
{
}

PackedMatrix::PackedMatrix(const float* w, int rows, int cols, Kernel kernel) : PackedMatrix(kernel)
{
    assign(w, rows, cols, cols);
}

// Copies W, so `w` may go away afterwards, and lets go of storage set by useStorage(). When
// `transposed`, `w` holds W's transpose: W's element (r, c) is at w[c * ld + r], with `ld` the
// distance between rows of `w` as stored.
void PackedMatrix::assign(const float* w, int rows, int cols, int ld, bool transposed)
{
    view_ = nullptr;
    owner_.reset();
    rows_ = rows;
    cols_ = cols;
    auto at = [&](int r, int c) { return transposed ? w[std::size_t(c) * ld + r] : w[std::size_t(r) * ld + c]; };
    if (kernel_ == Kernel::Portable) {
        data_.resize(std::size_t(rows) * std::size_t(cols));
        for (int r = 0; r < rows; ++r) {
            float* out = data_.data() + std::size_t(r) * std::size_t(cols);
            if (!transposed)
                std::memcpy(out, w + std::size_t(r) * ld, sizeof(float) * std::size_t(cols));
            else
                for (int c = 0; c < cols; ++c)
                    out[c] = at(r, c);
        }
        return;
    }
    // Panel p holds columns [p * panel, (p + 1) * panel) of every row, row
    // after row; columns past the end are zero.
    const int panels = (cols + panel_ - 1) / panel_;
    // Whole panels are stored: 20 columns in panels of 16 make 2 panels, 32 floats for each row of
    // W, 12 of them padding.
    data_.resize(std::size_t(panels) * std::size_t(panel_) * std::size_t(rows));
    for (int p = 0; p < panels; ++p) {
        float* out = data_.data() + std::size_t(p) * std::size_t(panel_) * std::size_t(rows);
        const int first = p * panel_;
        const int width = std::min(panel_, cols - first);
        for (int r = 0; r < rows; ++r) {
            float* dst = out + std::size_t(r) * std::size_t(panel_);
            if (!transposed)
                std::memcpy(dst, w + std::size_t(r) * ld + first, sizeof(float) * std::size_t(width));
            else
                for (int c = 0; c < width; ++c)
                    dst[c] = at(r, first + c);
            // The kernels load and multiply whole panel rows, so the padding must be there and
            // hold numbers; its results are not kept in C.
            std::fill(dst + width, dst + panel_, 0.0f);
        }
    }
}

// Must give the size assign() lays out, in floats. For 10 rows and 20 columns that is 200 when
// Portable, 320 with AVX2.
std::size_t PackedMatrix::storageSizeFor(int rows, int cols) const
{
    if (kernel_ == Kernel::Portable)
        return std::size_t(rows) * std::size_t(cols);
    return std::size_t((cols + panel_ - 1) / panel_) * std::size_t(panel_) * std::size_t(rows);
}

// Copies nothing: `storage` must hold storageSizeFor() floats, laid out as assign() does for this
// same kernel, and must not change while in use. `owner` is held so that the memory outlives this
// object's use of it.
void PackedMatrix::useStorage(const float* storage, int rows, int cols, std::shared_ptr<const void> owner)
{
    rows_ = rows;
    cols_ = cols;
    data_ = {};
    view_ = storage;
    viewSize_ = storageSizeFor(rows, cols);
    owner_ = std::move(owner);
}

void PackedMatrix::multiply(const float* a, int m, int lda, float* c, int ldc, const Options& o) const
{
    if (m <= 0 || cols_ == 0)
        return;
#ifdef KESTRIN_FAST_KERNELS
    // (An empty inner dimension goes the portable way, which gives the bias.)
    if (kernel_ == Kernel::Avx2 && rows_ > 0) {
        fastProduct(kAvx2Kernels, 6, panel_, a, m, lda, storage(), rows_, cols_, c, ldc, o);
        return;
    }
    if (kernel_ == Kernel::Avx512 && rows_ > 0) {
        fastProduct(kAvx512Kernels, 12, panel_, a, m, lda, storage(), rows_, cols_, c, ldc, o);
        return;
    }
#endif
    Eigen::Map<RowMatrix, 0, Stride> C(c, m, cols_, Stride(ldc));
    // A sum over nothing is zero, so C is cleared unless accumulating; the bias and ReLU below
    // still apply.
    if (rows_ == 0) {
        if (!o.accumulate)
            C.setZero();
    } else {
        // noalias() lets Eigen write straight into C without a temporary, so C must not overlap A
        // or W.
        Eigen::Map<const RowMatrix, 0, Stride> A(a, m, rows_, Stride(lda));
        Eigen::Map<const RowMatrix> W(storage(), rows_, cols_);
        if (o.accumulate)
            C.noalias() += A * W;
        else
            C.noalias() = A * W;
    }
    // The same order as in the kernels: product and old C first, then the bias, then ReLU over the
    // whole sum.
    if (o.bias)
        C.rowwise() += Eigen::Map<const Eigen::RowVectorXf>(o.bias, cols_);
    if (o.relu)
        C = C.cwiseMax(0.0f);
}

} // namespace kestrin
