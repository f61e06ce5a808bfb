#pragma once

#include <QString>

class KsStatus;

// Brackets a block with begin and end of a status; a null status is
// allowed and makes every call do nothing.
class KsStatusScope
{
public:
    KsStatusScope(KsStatus* status, int min, int max, bool can_cancel);
    ~KsStatusScope();
    KsStatusScope(const KsStatusScope&) = delete;
    KsStatusScope& operator=(const KsStatusScope&) = delete;

    void showMessage(const QString& msg);
    void showProgress(int val, const QString& msg);
    bool isCancelled() const;
    KsStatus* status() const { return m_status; }

private:
    KsStatus* m_status;
};
