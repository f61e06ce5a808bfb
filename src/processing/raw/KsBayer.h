#pragma once

#include "core/KsRefPtr.h"
#include "pixel/KsPlanarData.h"
#include "pixel/KsRawInfo.h"

class KsXYZTransform;

// Directional interpolation of a Bayer mosaic held as four half-size
// planes (red, green of the even rows, green of the odd rows, blue). It
// makes two full-size RGB candidates, one interpolated along rows and one
// along columns, and the full-size mosaic of the raw samples. Work is done
// on the square-root scale 16 sqrt(v), where colour differences of the
// green correction behave alike in shadows and highlights; the thresholds
// are on that scale too. A value object of one demosaic call.
class KsBayer
{
public:
    // Half-size planes of one pass by their role: R, B and the green that
    // shares red's rows (Gr) and blue's rows (Gb).
    KsBayer();

    // Throws KsEx for a descriptor that is no Bayer mosaic or whose plane
    // count is not 4; otherwise takes each colour's site in the 2 x 2 cell.
    void init(const KsRawInfo& info);
    // Raw clip levels of red, green and blue (0..256 scale): the
    // thresholds become 16 sqrt(0.837 level) of red and of green.
    void setClipLevels(float red, float green, float blue);

    // raw: four W x H planes; horizontal and vertical: three planes of at
    // least 2W x 2H, overwritten. The raw planes are left unchanged (the
    // encoding works on a copy). With lab, both candidates end converted by
    // it to L*a*b* (its toLab); outputs of exactly 2W x 2H convert each row
    // as soon as it is assembled, while it is in cache.
    void interpolate(const KsRefPtr<KsPlanarData>& raw, KsRefPtr<KsPlanarData>& horizontal,
                     KsRefPtr<KsPlanarData>& vertical, KsXYZTransform* lab = nullptr);
    // The 2W x 2H single-plane mosaic of the raw samples, unchanged.
    void mosaic(const KsRefPtr<KsPlanarData>& raw, KsRefPtr<KsPlanarData>& out) const;

    // Column and row (0 or 1) of a CFA colour in the 2 x 2 cell.
    int siteColumn(int colour) const { return m_sites[colour][0]; }
    int siteRow(int colour) const { return m_sites[colour][1]; }
    float colourThreshold() const { return m_clipThreshold[0]; }
    float greenThreshold() const { return m_clipThreshold[1]; }

    // The four kernels on single half-size planes (encoded values). out
    // has the size of G or Z and is a different plane from the inputs.
    // column / row: where the target colour sits in the cell.
    void greenAlongRow(const KsPlanarData& g, const KsPlanarData& c, int column, KsPlanarData& out) const;
    void greenAlongColumn(const KsPlanarData& g, const KsPlanarData& c, int row, KsPlanarData& out) const;
    void colorAlongRow(const KsPlanarData& x, const KsPlanarData& y, const KsPlanarData& z, int column,
                       KsPlanarData& out) const;
    void colorAlongColumn(const KsPlanarData& x, const KsPlanarData& y, const KsPlanarData& z, int row,
                          KsPlanarData& out) const;

    // Both passes on encoded planes; out has three full-size planes.
    void interpolateHorizontal(const KsRefPtr<KsPlanarData>& raw, KsRefPtr<KsPlanarData>& out) const;
    void interpolateVertical(const KsRefPtr<KsPlanarData>& raw, KsRefPtr<KsPlanarData>& out) const;

    // even to the even and odd to the odd columns of full-size rows
    // firstRow, firstRow + 2, ... of plane p of out.
    static void interleave(const KsPlanarData& even, const KsPlanarData& odd, KsPlanarData& out, int p,
                           int firstRow);

private:
    struct Estimates;
    // The two passes; decode squares the result back from the square-root
    // scale as it is assembled.
    // lab (with decode only): each assembled row is converted at once.
    void estimateHorizontal(const KsRefPtr<KsPlanarData>& raw, KsRefPtr<KsPlanarData>& out, bool decode,
                            KsXYZTransform* lab = nullptr) const;
    void estimateVertical(const KsRefPtr<KsPlanarData>& raw, KsRefPtr<KsPlanarData>& out, bool decode,
                          KsXYZTransform* lab = nullptr) const;
    void assemble(const KsRefPtr<KsPlanarData>& raw, const Estimates& e, KsRefPtr<KsPlanarData>& out, bool decode,
                  KsXYZTransform* lab) const;
    static void interleaveRows(const KsPlanarData& even, const KsPlanarData& odd, KsPlanarData& out, int p,
                               int firstRow, bool decode);
    static void interleaveRow(const float* a, const float* b, float* o, int w, bool decode);

    KsRawInfo m_pattern;
    int m_sites[4][2];
    float m_clipThreshold[2];
};
