#pragma once

#include "core/KsEx.h"

// A failure of the socket layer. It carries the Windows socket error
// number of the failure (0 when no system error is behind it); in the
// form with error the message's "%1" becomes the error's text.
class KsSocketEx : public KsEx
{
public:
    // The calling thread's current socket error and its text.
    KsSocketEx();
    KsSocketEx(const QString& message, bool withError);
    KsSocketEx(const KsSocketEx& other);
    KsSocketEx& operator=(const KsSocketEx& other);
    ~KsSocketEx() override;

    // A finished message with a given error number.
    static KsSocketEx withErrorNumber(const QString& message, int errorNumber);

    int errorNumber() const { return m_errorNumber; }
    // True for a connection aborted here (10053) or reset by the peer
    // (10054); the TCP device closes itself on these.
    bool isDisconnect() const;

private:
    KsSocketEx(int errorNumber, const QString& message);

    int m_errorNumber;
};

// The fixed English text of a Windows socket error number, translated.
QString ksSocketErrorText(int code);
