#pragma once

#include "widgets/KsPushButton.h"

class QAction;
class KsMenu;

// The "Options..." button of the browser's tool rows: a menu of checkable
// view options. It keeps no state of its own: a toggle goes to the browser
// manager, and the manager's announcements check the actions, so every
// copy of the button follows a change made in any of them. The sidecar
// option follows the manager too but is not offered in the menu.
class KsThumbOptsBtn : public KsPushButton
{
    Q_OBJECT

public:
    explicit KsThumbOptsBtn(const QString& text, QWidget* parent = nullptr);
    ~KsThumbOptsBtn() override;

    QAction* rawPlusJPEGAction() const { return m_rawPlusJPEG; }
    QAction* sidecarsAction() const { return m_sidecars; }
    QAction* indicatorsAction() const { return m_indicators; }
    QAction* fileNamesAction() const { return m_fileNames; }
    QAction* fileExtensionsAction() const { return m_fileExtensions; }
    QAction* unsupportedImagesAction() const { return m_unsupportedImages; }
    QAction* framesAction() const { return m_frames; }

public slots:
    // Each checks its action without triggering it.
    void setShowRawPlusJPEG(bool state);
    void setShowSidecars(bool state);
    void setShowUnsupportedImages(bool state);
    void setShowIndicators(bool state);
    void setShowFileNames(bool state);
    void setShowFileExtensions(bool state);
    void setShowFrames(bool state);

private slots:
    void triggerRawPlusJPEG();
    void triggerSidecars();
    void triggerIndicators();
    void triggerFileNames();
    void triggerFileExtensions();
    void triggerUnsupportedImages();
    void triggerFrames();

private:
    QAction* makeAction(const QString& text, void (KsThumbOptsBtn::*trigger)());

    QAction* m_rawPlusJPEG;
    QAction* m_sidecars;
    QAction* m_indicators;
    QAction* m_fileNames;
    QAction* m_fileExtensions;
    QAction* m_unsupportedImages;
    QAction* m_frames;
    KsMenu* m_menu;
};
