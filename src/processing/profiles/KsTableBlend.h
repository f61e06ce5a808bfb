#pragma once

class KsLUT;

// out := w * a + (1 - w) * b entry by entry, x and y, in a's size and
// interpolation. When b has another size or range it is first evaluated
// at a's grid points, so tables read from different files never index
// past each other's ends. With an empty table the other one is taken.
void ksBlendTables(KsLUT& out, const KsLUT& a, const KsLUT& b, float w);
