#include "browser/KsBrowserModule.h"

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
