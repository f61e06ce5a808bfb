#pragma once

// second / first, or the largest finite float when first is zero.
float ksQuotient(int first, int second);
float ksQuotient(float first, float second);
