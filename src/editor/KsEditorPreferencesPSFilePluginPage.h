#pragma once

#include "color/KsColorProfile.h"
#include "widgets/KsPreferencesPage.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace KsEditorPreferences {

// "Photoshop": what happens to the window on return to Photoshop, the file
// kinds the format plug-in opens, and the images sent to Photoshop.
class PSFilePluginPage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit PSFilePluginPage(QWidget* parent = nullptr);
    ~PSFilePluginPage() override;

    QComboBox* windowCombo() const { return m_window; }
    QCheckBox* rawBox() const { return m_raw; }
    QCheckBox* jpegBox() const { return m_jpeg; }
    QCheckBox* tiffBox() const { return m_tiff; }
    QComboBox* bitDepthCombo() const { return m_bitDepth; }
    QComboBox* colorSpaceCombo() const { return m_colorSpace; }
    QComboBox* sizeCombo() const { return m_size; }
    QLineEdit* resolutionEdit() const { return m_resolution; }
    QComboBox* unitCombo() const { return m_unit; }
    // The profiles of the colour-space rows, in row order.
    const QList<KsColorProfileRef>& profiles() const { return m_profiles; }

public slots:
    void load() override;
    bool apply() override;

private:
    QWidget* buildWindowBlock();
    QWidget* buildFileKindBlock();
    QLayout* buildOutputGrid();
    void loadColorSpaces();

    QComboBox* m_window;
    QCheckBox* m_raw;
    QCheckBox* m_jpeg;
    QCheckBox* m_tiff;
    QComboBox* m_bitDepth;
    QComboBox* m_colorSpace;
    QComboBox* m_size;
    QLineEdit* m_resolution;
    QComboBox* m_unit;
    QList<KsColorProfileRef> m_profiles;
};

} // namespace KsEditorPreferences
