#pragma once

#include <QSharedData>
#include <QString>

class KsByteStream;

// The abstract base of the transaction payloads: the bytes that follow a
// frame's header when its error code is 0. The reference count (from
// QSharedData) changes atomically; a transaction form holds its payload
// through an explicitly shared pointer, so copies of a form share one
// payload object.
class KsbTranSharedData : public QSharedData
{
public:
    KsbTranSharedData() = default;
    KsbTranSharedData(const KsbTranSharedData&) = delete;
    KsbTranSharedData& operator=(const KsbTranSharedData&) = delete;
    virtual ~KsbTranSharedData();

    virtual void write(KsByteStream& stream) const = 0;
    virtual void read(KsByteStream& stream) = 0;
    virtual QString describe() const = 0;
    virtual bool isEmpty() const = 0;
    // Takes the other payload's value when it is of this class; any
    // other class changes nothing.
    virtual void assign(const KsbTranSharedData* other) = 0;
};

// Declares, in a payload class's public section, the overrides of the
// members above that every payload class defines.
#define KSB_PAYLOAD_OVERRIDES                                                                                          \
    void write(KsByteStream& stream) const override;                                                                   \
    void read(KsByteStream& stream) override;                                                                          \
    QString describe() const override;                                                                                 \
    bool isEmpty() const override;                                                                                     \
    void assign(const KsbTranSharedData* other) override;
