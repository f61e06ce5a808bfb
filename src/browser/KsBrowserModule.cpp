#include "browser/KsBrowserModule.h"

#include "app/KsApplication.h"
#include "browser/KsBrowserManager.h"
#include "browser/KsVolumeWatcher.h"

#include <QCoreApplication>

KsBrowserModule::KsBrowserModule(QWidget* parent)
    : KsAppModule(parent)
{
    setObjectName(QStringLiteral("browser_module"));
    setId(QStringLiteral("BrowserModuleID"));
    setName(tr("Browser"));
    setTitle(tr("Browser"));
    setToolTip(tr("Activate browser"));
    setOrder(1);
    setCentralWidget(new QWidget);
}

KsBrowserModule::~KsBrowserModule() = default;

void KsBrowserModule::start()
{
    KsAppModule::start();
    KsBrowserManager::instance()->loadSettings();
    if (auto* app = qobject_cast<KsApplication*>(QCoreApplication::instance()))
        connect(app, &KsApplication::clockTick, KsVolumeWatcher::instance(), &KsVolumeWatcher::onDeviceChange,
                Qt::UniqueConnection);
}
