#pragma once

#include "image/document/KsImage.h"
#include "widgets/KsTintedIcon.h"

#include <QWidget>

class KsComboBox;
class KsReadLocker;
class QGridLayout;
class QLabel;

// The capture rows of the adjustment tree, between the image title and the
// adjustments: the exposure line, the camera profile in use, the lens the
// smart presets look up and the focus distance they use. The lens and focus
// rows are editable; coloured dots flag doubtful data (yellow a guess or an
// open choice, red missing data). A click on the profile label opens the
// camera profile chooser of the installed profiler.
class KsCaptureGrid : public QWidget
{
    Q_OBJECT

public:
    enum Dot { NoDot, YellowDot, RedDot };
    // The focus distances of the focus combo in metres; the last stands
    // for infinity.
    static const int kFocusCount = 10;
    static const float kFocusDistances[kFocusCount];

    explicit KsCaptureGrid(QWidget* parent = nullptr);
    ~KsCaptureGrid() override;

    // The image the rows describe; null for none. The rows are loaded by
    // loadCameraAndLensItems().
    void setImage(const KsImageRef& image);
    KsImageRef image() const { return m_image; }

    // The index of the focus entry nearest to the distance on a log scale,
    // the first on a tie; an infinite or undefined distance counts as 100.
    static int nearestFocusEntry(float distance);
    static QString focusEntryText(int entry);

    // The profile label and its dot; the caller holds the image's read lock.
    void updateProfileLabel(KsReadLocker& lock);
    // Runs the camera profile chooser of the installed profiler.
    void chooseCameraProfile();

    QList<QLabel*> exposureLabels() const { return m_exposure; }
    QLabel* profileLabel() const { return m_profileLbl; }
    KsComboBox* lensCombo() const { return m_lensCombo; }
    KsComboBox* focusCombo() const { return m_focusCombo; }
    int lensCount() const { return m_lensCount; }
    Dot profileDot() const { return m_profileDotState; }
    Dot lensDot() const { return m_lensDotState; }
    Dot focusDot() const { return m_focusDotState; }
    QLabel* profileIndicator() const { return m_profileDot; }
    QLabel* lensIndicator() const { return m_lensDot; }
    QLabel* focusIndicator() const { return m_focusDot; }

signals:
    // Around a change of the camera profile: the owner suspends and resumes
    // the rendering of the active viewer, so that requests for the old
    // profile are dropped.
    void suspendRendering();
    void resumeRendering();

public slots:
    void loadCameraAndLensItems();
    void loadLenses();
    void lensChanged();
    void focusChanged();
    void profileChanged();
    void renameUnknownLens();
    void designateBuiltinLens();
    void revertUnknownLens();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* caption(const QString& text);
    KsComboBox* rowCombo(const QString& toolTip);
    void setDot(QLabel* indicator, Dot& state, Dot dot);
    void clearRows();
    void loadFocus();
    // The last of the candidate entries whose name starts with "Unknown".
    QString unknownLens() const;

    KsImageRef m_image;
    QList<QLabel*> m_exposure;
    QLabel* m_profileCaption;
    QLabel* m_profileLbl;
    QLabel* m_profileDot;
    QLabel* m_lensCaption;
    KsComboBox* m_lensCombo;
    QLabel* m_lensDot;
    QLabel* m_focusCaption;
    KsComboBox* m_focusCombo;
    QLabel* m_focusDot;
    KsTintedIcon m_indicator;
    int m_lensCount = 0;
    Dot m_profileDotState = NoDot;
    Dot m_lensDotState = NoDot;
    Dot m_focusDotState = NoDot;
};
