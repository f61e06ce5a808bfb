#pragma once

#include "app/KsApplication.h"

#include <QStringList>

class HostLinkServer;
class KsPhotoshopSession;
class KsSingleInstance;
class PhotoshopFileServer;
class PhotoshopFilterServer;

// The program: parses its command line, builds the Qt application, runs
// the start-up steps, the event loop and the shutdown.
class KsAppMain : public KsApplication
{
    Q_OBJECT

public:
    // The arguments without the program name; the guard is the running
    // copy's single-instance record, polled on the clock.
    KsAppMain(const QStringList& arguments, KsSingleInstance* guard);
    ~KsAppMain() override;

    int run(int& argc, char** argv);

    // The environment variable that makes the program quit with code 0
    // right after its main window is first exposed.
    static const char* quitSwitch() { return "SORVANE_QUIT_AFTER_EXPOSE"; }

    // The environment variable naming a PNG file: the program saves a
    // capture of its screen there once its window is shown and the event
    // loop has settled, then quits.
    static const char* captureSwitch() { return "SORVANE_CAPTURE_SCREEN"; }

public slots:
    // New sessions of the Photoshop plug-ins, from the bridge server; the
    // editor takes them over (a session without an editor is deleted,
    // which cancels it).
    void psFileRequest(KsPhotoshopSession* session);
    void psFilterRequest(KsPhotoshopSession* session);
    // A Photoshop plug-in's session server from the bridge: its session
    // job goes to the editor.
    void handlePSFileRequest(PhotoshopFileServer* server);
    void handlePSFilterRequest(PhotoshopFilterServer* server);

protected:
    void initialize() override;
    void createMainWindows() override;
    void startModules() override;
    void startServices() override;
    void shutdown() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void parseArguments(const QStringList& arguments);
    void logStartupLines();
    void startBrowserWorkPool();
    void checkProcessor();
    void checkBrowserCache();
    void writePluginEntries();
    void pollSingleInstance();
    void handOff(const QStringList& entries);
    void captureScreen(const QString& path);

    KsSingleInstance* m_guard;
    QStringList m_files;
    bool m_minimize = false;
    int m_screen = -1;
    HostLinkServer* m_hostLink = nullptr;
};
