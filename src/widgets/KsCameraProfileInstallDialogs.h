#pragma once

#include "processing/profiles/KsCameraProfileDialogs.h"

// The boxes of camera-profile installation built from the widget kit: the
// three-button message box, the information box, the check-list box and
// the list box, every one run through the dialog base's responder.
class KsCameraProfileInstallDialogs : public KsCameraProfileDialogs
{
public:
    int askYesNoCancel(QWidget* parent, const QString& message, const QString& yesText, const QString& noText,
                       const QString& cancelText) override;
    void showInformation(QWidget* parent, const QString& message, const QString& title) override;
    QList<int> checkItems(QWidget* parent, const QString& title, const QString& message, const QStringList& items,
                          const QString& buttonText) override;
    bool showItems(QWidget* parent, const QString& title, const QString& message, const QStringList& items,
                   const QString& acceptText, const QString& cancelText) override;

    // Makes these boxes the camera profiles'; called once at start-up.
    static void install();
};
