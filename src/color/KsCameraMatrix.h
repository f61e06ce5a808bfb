#pragma once

#include "numerics/KsMatrix.h"
#include "pixel/KsPixel.h"
#include "color/KsCameraCoeffTable.h"

#include <QString>

class KsVector;

// The built-in colour matrices of one camera model: XYZ to camera channels
// (on the pipeline's 0..256 scale for an XYZ white of Y = 1), its inverse,
// camera channels to the internal linear working space, and the camera's
// response to the D50 white. Built, initialised once (initForCamera or
// setMatrix), read and destroyed by one user on one thread; never copied.
//
// A cleared record has empty names, identity matrices, the white
// (256, 256, 256, 256) and is not valid; a camera the table does not know
// leaves it so.
class KsCameraMatrix
{
public:
    KsCameraMatrix();
    ~KsCameraMatrix();
    KsCameraMatrix(const KsCameraMatrix&) = delete;
    KsCameraMatrix& operator=(const KsCameraMatrix&) = delete;

    void clear();
    // Clears, keeps the names and looks the camera up (lookupCameraCoeff);
    // a row found becomes xyzToCamera (its numbers / 10000 x 256). Returns
    // isValid().
    bool initForCamera(const QString& make, const QString& model);
    // Takes m as xyzToCamera and derives the other matrices and the white;
    // valid is not touched. m must be a finite 3 x 3 matrix whose camera
    // white has positive channels: anything else (a four-colour 4 x 3
    // matrix, NaN, a channel that sees no white) would give infinite or
    // NaN matrices, and throws KsEx with the record unchanged. A failing
    // singular value decomposition throws too.
    void setXYZToCamera(const KsMatrix& m);
    // setXYZToCamera, then valid: a caller's own matrix for a camera the
    // table does not know. Throws as setXYZToCamera.
    void setMatrix(const KsMatrix& m);

    bool isValid() const { return m_valid; }
    QString make() const { return m_make; }
    QString model() const { return m_model; }
    KsMatrix xyzToCamera() const { return m_xyzToCamera; }
    KsMatrix cameraToXYZ() const { return m_cameraToXYZ; }
    KsMatrix cameraToWorking() const { return m_cameraToWorking; }
    KsPixel cameraWhite() const { return m_cameraWhite; }

private:
    bool m_valid = false;
    QString m_make;
    QString m_model;
    KsMatrix m_xyzToCamera;
    KsMatrix m_cameraToXYZ;
    KsMatrix m_cameraToWorking;
    KsPixel m_cameraWhite;
};

// Finds the table row of a camera: the model (trimmed, with the Canon
// regional aliases replaced by their model numbers and "FinePix" removed;
// a Phase One model's "+" dropped), then the maker's short word followed
// by the model, then "Pentax" in place of a Ricoh maker.
bool lookupCameraCoeff(const QString& make, const QString& model, KsCameraCoeff& row);
// The table search for one name, ignoring case and white space: the
// longest key that begins the name wins, the first row on a tie. Fails
// when no key matches or the winning key has no matrix.
bool findCameraCoeff(const QString& name, KsCameraCoeff& row);

// m times the first three values of v in the first three components; 0 in
// the fourth.
KsPixel ksMapToPixel(const KsVector& v, const KsMatrix& m);
