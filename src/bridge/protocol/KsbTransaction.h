#pragma once

#include <QString>

#include <cstdint>

class KsByteStream;
class KsbTranPtr;

namespace ksb {
class TransArg;
}

// One bridge message: a transaction id, an error code and, when the error
// code is 0, a payload whose layout the id fixes. On the wire a frame is
// the id as int16, the error code as int32 and the payload, with no
// marker, length or checksum; a frame with a non-zero error code is
// always 6 bytes.
//
// A plain KsbTransaction is a bare header: the receiving side reads each
// frame's header into one and then creates the transaction of the id's
// form (KsbTran) through the registry. The forms override clone,
// describe, write and read. No lock: one thread at a time uses a
// transaction.
class KsbTransaction
{
public:
    KsbTransaction() = default;
    KsbTransaction(const KsbTransaction&) = default;
    KsbTransaction& operator=(const KsbTransaction&) = default;
    virtual ~KsbTransaction();

    // A new transaction of this form; the base class is never registered,
    // so its own clone gives an empty handle.
    virtual KsbTranPtr clone(uint32_t id, const ksb::TransArg* argument = nullptr) const;
    virtual QString describe() const;
    // A plain header with the other transaction's id and error code, or
    // this one's when none is given.
    virtual KsbTransaction resolve(const KsbTransaction* other = nullptr) const;
    virtual void write(KsByteStream& stream) const;
    // Reads the header unless headerAlreadyRead says it was read already.
    virtual void read(KsByteStream& stream, bool headerAlreadyRead);
    virtual bool isHandle() const;

    int32_t tid() const { return m_tid; }
    int32_t errCode() const { return m_errCode; }
    void setErrCode(int32_t code) { m_errCode = code; }

protected:
    int32_t m_tid = 0;
    int32_t m_errCode = 0;
};
