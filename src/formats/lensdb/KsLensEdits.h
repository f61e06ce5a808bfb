#pragma once

#include <QString>

class KsMeta_aux;
class KsMeta_tiff;

// The three lens edits of an image, on its TIFF and auxiliary schemas.
// Each holds lensLock for writing, rewrites the lens files it changes and
// reorders the image's LensCandidates through applyUserLenses; candidates
// and flag read from XMP (priority 2 and above) are left alone.

// Records name as the user's choice among the image's candidates (at
// least two), replacing an earlier choice among them for this camera.
void setUserLens(const KsMeta_tiff& tiff, KsMeta_aux& aux, const QString& name);
// Gives the lens name an alias on this camera and chooses the alias.
void addLensAlias(const KsMeta_tiff& tiff, KsMeta_aux& aux, const QString& name, const QString& alias);
// Removes this camera's aliases of the lens name and the choices of them.
void removeLensAliases(const KsMeta_tiff& tiff, KsMeta_aux& aux, const QString& name);
