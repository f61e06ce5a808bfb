#pragma once

#include "processing/color/KsColorProfile.h"
#include "widgets/KsPreferencesPage.h"

#include <QList>

class KsPushButton;
class KsRadioButton;
class KsSpinBox;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The editor's pages of the preferences dialog. Each copies the stored
// settings into its controls on load and writes them back on apply; none
// keeps settings of its own.
namespace KsEditorPreferences {

// "General": the module shown at start, where the browser starts, when the
// editor switches to the browser after its last image closes, and
// mouse-wheel zoom.
class MiscPage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit MiscPage(QWidget* parent = nullptr);
    ~MiscPage() override;

    // "editor/browser_switch_policy" (default 2); a stored value outside
    // 0 to 3 reads as 3, "Never".
    static int storedSwitchPolicy();

    KsRadioButton* launchRadio(int module) const { return m_launch[module]; }
    KsRadioButton* browserStartRadio(int start) const { return m_browserStart[start]; }
    KsRadioButton* switchPolicyRadio(int policy) const { return m_switchPolicy[policy]; }
    QCheckBox* mouseZoomBox() const { return m_mouseZoom; }

public slots:
    void load() override;
    bool apply() override;

private:
    void addRadioSet(const QString& caption, const QList<KsRadioButton*>& radios, QButtonGroup* group);

    KsRadioButton* m_launch[2];
    KsRadioButton* m_browserStart[2];
    KsRadioButton* m_switchPolicy[4];
    QButtonGroup* m_launchGroup;
    QButtonGroup* m_browserStartGroup;
    QButtonGroup* m_switchPolicyGroup;
    QCheckBox* m_mouseZoom;
};

// "Image cache": the size of the in-memory tile cache, used from the next
// start.
class ImageCachePage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit ImageCachePage(QWidget* parent = nullptr);
    ~ImageCachePage() override;

    KsSpinBox* sizeBox() const { return m_size; }

public slots:
    void load() override;
    bool apply() override;

private:
    KsSpinBox* m_size;
};

// "Scratch file": the folder of the tile cache's scratch file, used from
// the next start.
class ScratchFilePage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit ScratchFilePage(QWidget* parent = nullptr);
    ~ScratchFilePage() override;

    QLineEdit* folderEdit() const { return m_folder; }
    KsPushButton* changeButton() const { return m_change; }

public slots:
    void load() override;
    bool apply() override;
    // Asks for a folder; a folder that cannot be written is refused.
    void dirBtnClicked();

private:
    QLineEdit* m_folder;
    KsPushButton* m_change;
};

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

// "Display": native resolution on Retina screens and high-DPI scaling.
class DisplayOptionsPage : public KsPreferencesPage
{
    Q_OBJECT

public:
    explicit DisplayOptionsPage(QWidget* parent = nullptr);
    ~DisplayOptionsPage() override;

    QCheckBox* retinaBox() const { return m_retina; }
    QCheckBox* scalingBox() const { return m_scaling; }

public slots:
    void load() override;
    bool apply() override;

private:
    QCheckBox* m_retina;
    QCheckBox* m_scaling;
};

// Whether a file can be created in the folder.
bool isWritableDirectory(const QString& folder);

} // namespace KsEditorPreferences
