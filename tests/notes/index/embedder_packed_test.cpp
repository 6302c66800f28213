// The packed weight product against a plain one, over the shapes and options
// the forward pass uses and awkward ones (row and column tails, strides).
#include "notes/index/embedder/PackedMatrix.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

// Checks PackedMatrix::multiply against results found another way, for each listed kernel that
// this processor runs. An m x k input times k x n weights gives m x n values, stored row by row,
// and input and output rows may lie further apart than their contents. The first test packs random
// weights in the constructor and compares with a plain loop in double precision. The second
// refills one object through assign() and compares with small products worked out by hand.
struct Shape {
    int m, k, n;
};

std::vector<float> randomValues(std::size_t count, std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (float& x : v)
        x = d(rng);
    return v;
}

TEST(PackedMatrix, MatchesAPlainProduct)
{
    // The fixed seed makes a run repeatable. The generator runs on across kernels and shapes, so
    // each combination gets different numbers.
    std::mt19937 rng(7);
    const Shape shapes[] = {{128, 256, 768}, {1, 1536, 512}, {7, 300, 40}, {13, 5, 17},
                            {6, 512, 16},    {5, 1, 1},      {25, 70, 33}};
    using K = PackedMatrix::Kernel;
    for (K kernel : {K::Portable, K::Avx2, K::Avx512}) {
        if (!PackedMatrix::runs(kernel)) {
            std::printf("this processor does not run kernel %d\n", int(kernel));
            continue;
        }
        for (const Shape& s : shapes) {
            for (int variant = 0; variant < 4; ++variant) {
                SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << " shape " << s.m << "x" << s.k << "x"
                                                << s.n << " variant " << variant);
                // Variant 0 is the bare product, 1 adds the bias and applies relu, 2 adds to what
                // c holds, and 3 adds both the bias and the old contents.
                const bool withBias = variant & 1, accumulate = variant & 2, relu = variant == 1;
                const int lda = s.k + 3, ldc = s.n + 5; // rows wider than the matrices
                const std::vector<float> w = randomValues(std::size_t(s.k) * s.n, rng);
                const std::vector<float> a = randomValues(std::size_t(s.m) * lda, rng);
                const std::vector<float> bias = randomValues(std::size_t(s.n), rng);
                // Random rather than zero, so that a product that fails to overwrite c, or a write
                // into the gap between rows, shows up.
                std::vector<float> c = randomValues(std::size_t(s.m) * ldc, rng);
                const std::vector<float> before = c;

                const PackedMatrix p(w.data(), s.k, s.n, kernel);
                EXPECT_EQ(p.kernel(), kernel);
                p.multiply(a.data(), s.m, lda, c.data(), ldc, {withBias ? bias.data() : nullptr, accumulate, relu});

                for (int i = 0; i < s.m; ++i) {
                    for (int j = 0; j < ldc; ++j) {
                        const float got = c[std::size_t(i) * ldc + j];
                        // Columns from n on are the gap between rows. With n = 40 and ldc = 45,
                        // columns 40 to 44 must keep their old values.
                        if (j >= s.n) {
                            ASSERT_EQ(got, before[std::size_t(i) * ldc + j]) << "wrote past the row";
                            continue;
                        }
                        double want = 0;
                        for (int k = 0; k < s.k; ++k)
                            want += double(a[std::size_t(i) * lda + k]) * w[std::size_t(k) * s.n + j];
                        if (withBias)
                            want += bias[std::size_t(j)];
                        if (accumulate)
                            want += before[std::size_t(i) * ldc + j];
                        // Relu comes last, after the bias, so it clips the final sum and not the
                        // bare product.
                        if (relu)
                            want = std::max(want, 0.0);
                        // The tolerance grows with the square root of the number of summed terms,
                        // as rounding errors tend to: for k = 256 it is 0.0016 + 0.00001.
                        ASSERT_NEAR(got, want, 1e-4 * std::sqrt(double(s.k)) + 1e-5) << i << "," << j;
                    }
                }
            }
        }
    }
}

TEST(PackedMatrix, ReassignedValuesAndTransposes)
{
    // What attention does per head: reuse one matrix for new values, some
    // given as the transpose of a strided block.
    using K = PackedMatrix::Kernel;
    const float src[] = {1, 2, 3, 0,  //
                         4, 5, 6, 0}; // 2 x 3 inside rows of 4
    const float a[] = {1, 1};         // 1 x 2
    const float at[] = {1, 0, 2};     // 1 x 3
    for (K kernel : {K::Portable, K::Avx2, K::Avx512}) {
        if (!PackedMatrix::runs(kernel))
            continue;
        SCOPED_TRACE(int(kernel));
        PackedMatrix p(kernel);
        // The 9s would show in the result if multiply added to c without being asked to.
        float c[3] = {9, 9, 9};
        p.assign(src, 2, 3, 4);
        p.multiply(a, 1, 2, c, 3, {});
        EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{5, 7, 9}));
        // The sizes are those of the transposed result, while the stride 4 is still that of the
        // source rows. Its columns are {1,2,3} and {4,5,6}, so {1,0,2} gives 1 + 6 = 7 and 4 + 12
        // = 16.
        p.assign(src, 3, 2, 4, true); // the transpose: 3 x 2
        p.multiply(at, 1, 3, c, 2, {});
        EXPECT_EQ(std::vector<float>(c, c + 2), (std::vector<float>{7, 16}));
        // No inner dimension: just the bias.
        const float bias[] = {0.5f, -1.0f};
        // With nothing to sum, c must still be written: it holds 7 and 16 from before and has to
        // become the bias, with relu turning -1 into 0.
        p.assign(src, 0, 2, 4);
        p.multiply(at, 1, 0, c, 2, {bias, false, true});
        EXPECT_EQ(std::vector<float>(c, c + 2), (std::vector<float>{0.5f, 0.0f}));
    }
}

} // namespace
} // namespace kestrin
