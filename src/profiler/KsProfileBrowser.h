#pragma once

#include "processing/profiles/KsCameraProfile.h"
#include "widgets/KsDialog.h"

#include <QList>
#include <functional>
#include <QString>

class KsIllumProfile;
class KsImage;
class KsListWidget;
class KsMetadata;
class KsPushButton;
class KsSensorProfile;

// The camera profile browser. Managing ("Manage camera profiles") lists
// the installed camera profiles with their sensor and light-source
// profiles, inspects, deletes and exports them, installs profile files and
// chooses the folder of session light sources. Selecting ("Select camera
// profile") fills a camera profile for an image from an installed one, the
// automatic match or the image's built-in data; the caller installs it.
class KsProfileBrowser : public KsDialog
{
    Q_OBJECT

public:
    enum Mode { Manage = 0, Select = 1 };

    explicit KsProfileBrowser(QWidget* parent = nullptr);
    ~KsProfileBrowser() override;

    void manageProfiles(QWidget* parent);
    // True when the target was filled with a new camera profile.
    bool selectProfile(QWidget* parent, KsImage& image, const KsCameraProfile::Info& current,
                       KsCameraProfile& target);

    Mode mode() const { return m_mode; }
    const KsCameraProfile& cameraProfile() const { return m_profile; }
    QString sessionFolder() const { return m_sessionFolder; }
    KsListWidget* cameraList() const { return m_cameraList; }
    KsListWidget* sensorList() const { return m_sensorList; }
    KsListWidget* illumList() const { return m_illumList; }
    // By their texts and tooltips: "Install profiles..", "Export..",
    // "Send..", the three "Remove", both "Inspect.." and "Session folder..".
    KsPushButton* installButton() const { return m_install; }
    KsPushButton* exportButton() const { return m_export; }
    KsPushButton* sendButton() const { return m_send; }
    KsPushButton* removeButton() const { return m_remove; }
    KsPushButton* inspectSensorButton() const { return m_inspectSensor; }
    KsPushButton* removeSensorButton() const { return m_removeSensor; }
    KsPushButton* inspectIllumButton() const { return m_inspectIllum; }
    KsPushButton* sessionFolderButton() const { return m_sessionButton; }
    KsPushButton* removeIllumButton() const { return m_removeIllum; }

public slots:
    void updateControlStates();
    void loadProfiles();
    void loadSensorProfiles();
    void loadIllumProfiles();
    void profileChanged();
    void sensorProfileChanged();
    void illumProfileChanged();
    void profileDoubleClicked();
    void removeProfile();
    void exportProfile();
    void installProfiles();
    void installProfilesFromDisk();
    void inspectSensorProfile();
    void inspectIllumProfile();
    void deleteSensorProfile();
    void deleteIllumProfile();
    void setSessionFolder();

protected slots:
    // "Auto": the installed profile that matches the image.
    void noButtonClicked() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const KsCameraProfile::Info* selectedProfileInfo() const;
    KsSensorProfile* selectedSensorProfile() const;
    KsIllumProfile* selectedIllumProfile() const;
    void setCurrentProfile(const KsCameraProfile::Info* info);
    void setManagementButtonsVisible(bool visible);
    // Saves the dialog's camera profile over its own file, dates stamped;
    // a failure is shown in a box.
    void saveCameraProfile();
    void addIllumPass(const QString& heading, const std::function<bool(const KsIllumProfile&)>& take,
                      bool builtinMarks);

    Mode m_mode = Manage;
    KsCameraProfile m_profile;
    QString m_sessionFolder;
    QList<KsCameraProfile::Info> m_infos;
    const KsMetadata* m_metadata = nullptr;
    KsListWidget* m_cameraList;
    KsListWidget* m_sensorList;
    KsListWidget* m_illumList;
    KsPushButton* m_install;
    KsPushButton* m_export;
    KsPushButton* m_send;
    KsPushButton* m_remove;
    KsPushButton* m_inspectSensor;
    KsPushButton* m_removeSensor;
    KsPushButton* m_inspectIllum;
    KsPushButton* m_sessionButton;
    KsPushButton* m_removeIllum;
};
