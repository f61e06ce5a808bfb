#include "processing/raw/KsRGGBEngine2.h"

KsRGGBEngine2::KsRGGBEngine2()
    : m_matrix(KsMatrix::identity(3, 3) / 256.0f)
{
}
