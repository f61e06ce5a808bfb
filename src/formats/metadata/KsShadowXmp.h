#pragma once

#include <QString>

// The program's shadow sidecars: a copy of an image's whole XMP in the
// folder "_Sorvane" beside the image, whose own and linked namespaces win
// over the image file and its sidecars. Everything here does nothing while
// the shadow setting is off.

// The cached "app/shadow_xmp" setting (default off), pushed by the
// application at start and when the preference changes (the push that
// ksInstallApplication installs).
void ksSetShadowXmp(bool on);
bool ksShadowXmp();

// "<folder>/_Sorvane/<file name>.shadow_xmp". The file name is kept
// whole, so every image has a shadow path of its own.
QString shadowXmpPath(const QString& imagePath);
// The shadow path the image will have once its base name is replaced.
QString shadowXmpPathForRename(const QString& imagePath, const QString& newBaseName);
// The name older versions gave an image's shadow file and rendered
// preview: the file name with every '.' made '_' ("IMG.1.CR2" and
// "IMG_1.CR2" shared "IMG_1_CR2").
QString ksLegacyFileName(const QString& fileName);
// Whether another file of the image's folder maps to the same older name,
// so that a file under that name cannot be told to be the image's.
bool ksLegacyFileNameShared(const QString& imagePath);
// The shadow path under the older name.
QString legacyShadowXmpPath(const QString& imagePath);
// The shadow file to read: the image's own, else a legacy one that no
// other file of the folder can claim; empty when there is neither.
QString existingShadowXmpPath(const QString& imagePath);
// Removes the image's shadow file, under its current or older name. A
// failure is logged as the warning "Unable to remove shadow XMP file %1",
// or thrown when `throwOnFailure` is set.
void removeShadowXmp(const QString& imagePath, bool throwOnFailure);

// After a settings-only load: when the .xmp sidecar was rewritten after
// the shadow file, puts the program's namespaces back into the sidecar
// and rewrites the shadow file. Nothing happens without a sidecar. Errors
// are swallowed.
void syncShadowXmpWithSidecar(const QString& imagePath);
// After a full load: when the image file was rewritten after the shadow
// file, rewrites the shadow file from the image's XMP with the program's
// namespaces. The image itself is written only for an explicit save by
// the user (userSave), and never when it is a raw file or a sidecar.
// Errors are swallowed.
void syncShadowXmpWithFile(const QString& imagePath, bool userSave = false);
// True when the XMP embedded in the image file may be rewritten on a save
// by the user: never for raw files (by suffix or content) other than DNG,
// sidecars and the browser cache's previews, nor for content that cannot
// be told.
bool mayWriteXmpIntoFile(const QString& imagePath);
// Loads the image once when it should have a shadow file and has none,
// so that the load creates it.
void ensureShadowXmp(const QString& imagePath);

// True for the paths that never get a shadow file of their own: the
// browser cache's ".preview" files and sidecars.
bool isShadowlessPath(const QString& imagePath);
