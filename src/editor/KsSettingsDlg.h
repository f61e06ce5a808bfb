#pragma once

#include "image/document/KsImage.h"
#include "widgets/KsSmallDialog.h"

#include <QString>

#include <array>
#include <cstdint>

class KsComboBox;
class KsMetadata;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;

// Lets the user choose the settings groups of an image that an operation
// takes (copying settings, saving a whole-image preset) and answers them as
// a settings-group mask. One box per group, a subset selector with named
// combinations, and the last choice remembered under the caller's settings
// group. Boxes of adjustments that the source does not use are drawn in the
// alternative check-box style; the boxes of such a stage move together.
// The caller sets the title, runs it once and deletes it; GUI thread.
class KsSettingsDlg : public KsSmallDialog
{
    Q_OBJECT

public:
    static constexpr int kBoxCount = 20;

    // The boxes, in the order they are stored, restored and visited.
    enum Box {
        Base, ColorCorrection, ColorRecovery, ColorEnhancement, Exposure, Illumination, ToneCurve, LocalContrast,
        LuminanceNoise, ChromaNoise, Sharpening, BWFilter, BWToning, ChromaticAberration, Vignetting,
        LensDistortion, Perspective, Rotation, Crop, Orientation
    };
    // The selector's rows.
    enum Subset {
        Custom, All, AllActive, None, SubsetSeparator, Color, Tone, ColorTone, ColorToneDetail,
        ColorToneDetailNoise, DetailNoise, SubsetCount
    };

    explicit KsSettingsDlg(QWidget* parent = nullptr);
    ~KsSettingsDlg() override;

    // The mask chosen for the open image or the file's record; 0 when the
    // user cancelled or chose nothing (and for a null image).
    int execForImage(QWidget* parent, const KsImageRef& image, const QString& settingsGroup);
    int execForMetadata(QWidget* parent, const KsMetadata& metadata, const QString& settingsGroup);

    QCheckBox* box(int index) const { return m_boxes[size_t(index)]; }
    KsComboBox* subsetSelector() const { return m_subset; }
    // The mask of the fully checked boxes.
    int mask() const;
    // Makes this dialog the image manager's settings chooser: each
    // question runs a new dialog with the caller's title, without parent.
    static void installChooser();

    // The untranslated name stored for a subset, and the subset of a
    // stored or shown name (Custom when it is none).
    static QString subsetKey(int subset);
    static int subsetOf(const QString& name);

private slots:
    void subsetChanged(const QString& name);
    void buttonReleased(QAbstractButton* button);
    void checkboxStateChanged(QCheckBox* box, Qt::CheckState state);

private:
    void buildContent();
    int run(QWidget* parent, const QString& group);
    void markFromImage(const KsImageRef& image);
    void markFromMetadata(const KsMetadata& metadata);
    void setFilterState(QCheckBox* box, bool on);
    bool isOn(int index) const;
    void setBaseCaption();
    void applySubset(int subset);
    void check(int index, bool checked);
    void couple(int index, bool checked);
    void restoreChoices(const QString& group);
    void storeChoices(const QString& group) const;
    int indexOf(const QAbstractButton* button) const;

    bool m_raw = false;
    KsComboBox* m_subset = nullptr;
    QButtonGroup* m_group = nullptr;
    std::array<QCheckBox*, kBoxCount> m_boxes{};
};
