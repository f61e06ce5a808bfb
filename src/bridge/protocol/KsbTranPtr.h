#pragma once

#include "bridge/protocol/KsbTransaction.h"

#include <QMetaType>

struct KsbTranHolder;

// The counted handle in which transactions travel between objects and
// threads (the connections' queued signals carry it by value). Copies
// share one holder; the last one to go deletes the transaction.
//
// The handle's own id and error code are 0 in every handle that the
// registry or a clone makes and do not mirror the held transaction:
// senders and receivers write, read and describe transaction(), never
// the handle.
class KsbTranPtr : public KsbTransaction
{
public:
    // An empty handle.
    KsbTranPtr();
    // Takes ownership of the transaction.
    explicit KsbTranPtr(KsbTransaction* transaction);
    KsbTranPtr(const KsbTranPtr& other);
    KsbTranPtr& operator=(const KsbTranPtr& other);
    ~KsbTranPtr() override;

    KsbTransaction* transaction() const;
    bool isHandle() const override;

private:
    void release();

    KsbTranHolder* m_holder;
};

Q_DECLARE_METATYPE(KsbTranPtr)
