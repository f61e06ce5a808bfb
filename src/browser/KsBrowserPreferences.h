#pragma once

#include "widgets/KsPreferencesPage.h"

#include <cstdint>
#include <functional>

class KsDoubleSpinBox;
class KsPushButton;
class KsSpinBox;
class QCheckBox;

// The browser's pages of the preferences dialog.
namespace KsBrowserPreferences {

// "Browser caches": the size of the browser's memory cache (megabytes of
// 2^20 bytes) and of its disk cache (gigabytes of 10^9 bytes), emptying
// the disk cache, and whether previews rendered from raw files are also
// kept in each image folder's "_Sorvane" subfolder. It reads and writes
// only the browser cache's settings. A size is written on apply only when
// the user changed the value shown at load, so a stored size that the
// boxes cannot show exactly (a limit between tenths of a gigabyte, or one
// outside a box's range) is never replaced by an untouched page.
class CachePage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit CachePage(QWidget* parent = nullptr);
    ~CachePage() override;

    KsSpinBox* memorySizeBox() const { return m_memorySize; }
    KsDoubleSpinBox* diskSizeBox() const { return m_diskSize; }
    KsPushButton* deleteButton() const { return m_deleteButton; }
    QCheckBox* subfolderBox() const { return m_subfolderPreviews; }

    // Tests: replaces the cache's clear, so that a failure can be shown;
    // an empty function gives the cache's own back.
    static void setClearFunction(std::function<void()> clear);

public slots:
    void load() override;
    bool apply() override;
    void diskCacheValueChanged(double d);
    void clearDiskCache();

private:
    KsSpinBox* m_memorySize;
    KsDoubleSpinBox* m_diskSize;
    KsPushButton* m_deleteButton;
    QCheckBox* m_subfolderPreviews;
    // The values the boxes showed after load.
    int m_loadedMemoryMB = 0;
    double m_loadedDiskGB = 0.0;
};

} // namespace KsBrowserPreferences
