// AVX2 bodies of the row kernels: the width-generic bodies at eight floats
// per register. Compiled with -mavx2 -mfma; contraction stays off, so the
// products and sums are those of the SSE2 and scalar forms.

#include "pixel/KsRowKernelBodies.h"

namespace {

KsRowKernelTable makeAvx2Table()
{
    KsRowKernelTable t = ksSse2RowKernels();
    fillGenericRowKernels<KsVec8>(t);
    return t;
}

} // namespace

const KsRowKernelTable& ksAvx2RowKernels()
{
    static const KsRowKernelTable table = makeAvx2Table();
    return table;
}
