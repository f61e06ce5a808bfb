/*
 * Rethrows the exception being handled to sort it by type and write the matching debug lines.
 */
#include "bridge/server/KsbServerLog.h"

#include "io/KsSocketEx.h"

#include <QDebug>

void ksbLogCurrentFailure(const KsbFailureTexts& texts)
{
    try {
        // With no exception being handled, this ends the program through std::terminate.
        throw;
    } catch (const KsSocketEx& ex) {
        qDebug().noquote() << texts.socketEx;
        qDebug().noquote().nospace() << "   error:" << ex.errorNumber() << "  errmsg:" << '"' << ex.message() << '"';
    } catch (const std::exception& ex) {
        qDebug().noquote() << texts.stdEx << ex.what();
    } catch (...) {
        qDebug().noquote() << texts.other;
    }
}
