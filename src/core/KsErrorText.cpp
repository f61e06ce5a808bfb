#include "core/KsErrorText.h"

#include "core/KsEx.h"

#include <exception>

QString ksCurrentErrorText()
{
    try {
        throw;
    } catch (const KsEx& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("an exception without a message");
    }
}
