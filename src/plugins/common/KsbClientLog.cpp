#include "plugins/common/KsbClientLog.h"

#include "io/KsSocketEx.h"

#include <QDebug>

void ksbLogClientFailure(const char* prefix)
{
    const QString name = QString::fromLatin1(prefix);
    try {
        throw;
    } catch (const KsSocketEx& ex) {
        qDebug().noquote() << name + QStringLiteral("  had a KsSocketEx exception.\n");
        qDebug().noquote().nospace() << "   error:" << ex.errorNumber() << "  errmsg:" << ex.message();
    } catch (const std::exception& ex) {
        qDebug().noquote() << name + QStringLiteral("  had an unknown exception:") << ex.what();
    } catch (...) {
        qDebug().noquote() << name + QStringLiteral("  had an unknown exception.\n");
    }
}
