// A fixed right-hand matrix (one of the model's weights) prepared for the
// products the forward pass makes with it: C = A * W + bias, optionally added
// to C and optionally followed by ReLU.
//
// On processors with AVX2 and FMA (or AVX-512) the weight is packed once into
// column panels and multiplied by a register-blocked kernel chosen at run time,
// so one build serves every x86-64 machine. Elsewhere the product is Eigen's.
// The kernels are our own code with internal linkage: compiling Eigen itself
// for two instruction sets in one program would break its one-definition rule.
#pragma once

#include "notes/index/embedder/WeightAllocator.h"

#include <memory>
#include <vector>

namespace kestrin {

class PackedMatrix {
public:
    enum class Kernel { Portable, Avx2, Avx512 };

    // The fastest kernel this processor runs.
    static Kernel bestKernel();
    // Whether this processor runs `k`.
    static bool runs(Kernel k);

    // An empty matrix whose products will use `kernel`; a kernel this
    // processor does not run falls back to the portable product.
    explicit PackedMatrix(Kernel kernel = Kernel::Portable);
    // `w` is row-major, rows x cols.
    PackedMatrix(const float* w, int rows, int cols, Kernel kernel = bestKernel());

    // Takes new values, reusing the storage: element (r, c) is w[r * ld + c],
    // or w[c * ld + r] when `transposed` (to multiply by a matrix's transpose).
    void assign(const float* w, int rows, int cols, int ld, bool transposed = false);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    Kernel kernel() const { return kernel_; }
    bool isEmpty() const { return rows_ == 0; }

    struct Options {
        const float* bias = nullptr; // cols values added to every row
        bool accumulate = false;     // add to what C holds instead of replacing it
        bool relu = false;           // clamp the result at 0
    };
    // The storage as laid out for this kernel, for a saved copy of the model.
    const float* storage() const { return view_ ? view_ : data_.data(); }
    std::size_t storageSize() const { return view_ ? viewSize_ : data_.size(); }
    // How many floats the storage of a rows x cols matrix takes with this kernel.
    std::size_t storageSizeFor(int rows, int cols) const;
    // Uses `storage` (what storage() gave for the same sizes and kernel) in
    // place, without copying; `owner` keeps it alive as long as this matrix.
    void useStorage(const float* storage, int rows, int cols, std::shared_ptr<const void> owner);

    // C (m x cols, row stride ldc) = A (m x rows, row stride lda) * W, per `options`.
    void multiply(const float* a, int m, int lda, float* c, int ldc, const Options& options) const;

private:
    int rows_ = 0;
    int cols_ = 0;
    Kernel kernel_ = Kernel::Portable;
    int panel_ = 0;                                   // columns per packed panel
    std::vector<float, WeightAllocator<float>> data_; // panels (fast kernels) or row-major
    const float* view_ = nullptr;                     // storage owned by `owner_` instead, when set
    std::size_t viewSize_ = 0;
    std::shared_ptr<const void> owner_;
};

} // namespace kestrin
