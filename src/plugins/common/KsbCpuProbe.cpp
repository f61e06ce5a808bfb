#include "plugins/common/KsbCpuProbe.h"

#include "core/KsProcessorInfo.h"

uint32_t ksbDetectCpu()
{
    ksDetectCpu();
    return ksSimdAlignment();
}
