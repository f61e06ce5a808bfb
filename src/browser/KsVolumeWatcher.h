#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

// Tells the folder tree that volumes came or went. The system sends no
// message for it here, so the watcher looks at the mounted volumes each
// time onDeviceChange runs (on the application's clock tick) and announces
// a change of the set of mounted file systems; a remount with other
// options is no change.
class KsVolumeWatcher : public QObject
{
    Q_OBJECT

public:
    static KsVolumeWatcher* instance();

    // The lines of the system's mount table ("device mount-point type
    // options ..."); replaceable for tests (empty: the real table).
    using MountTable = std::function<QStringList()>;
    static void setMountTableForTests(MountTable table);
    // Device, mount point and type of each real file system, sorted.
    static QStringList mountedVolumes();

public slots:
    void onDeviceChange();

signals:
    void volumesChanged();

private:
    KsVolumeWatcher();

    QStringList m_volumes;
};
