#pragma once

#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "io/KsMemoryStream.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

// Bytes from hex digits; blanks are ignored.
inline QByteArray hexBytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// The frame that the transaction writes to a big-endian stream.
inline QByteArray frameOf(const KsbTransaction& transaction)
{
    KsMemoryStream out;
    out.setByteOrder(0);
    transaction.write(out);
    return QByteArray(reinterpret_cast<const char*>(out.data()), int(out.size()));
}

// A big-endian stream over a copy of the bytes of exactly their length,
// so that a read past them is a fault the sanitizers see.
class FrameInput
{
public:
    explicit FrameInput(const QByteArray& bytes)
        : m_bytes(bytes.begin(), bytes.end())
        , m_stream(m_bytes.data(), uint32_t(m_bytes.size()))
    {
        m_stream.setByteOrder(0);
    }

    KsMemoryStream& stream() { return m_stream; }
    int64_t position() { return m_stream.tell(); }

private:
    std::vector<uint8_t> m_bytes;
    KsMemoryStream m_stream;
};

// The payload of a created or received transaction of the given form.
template <class Form>
auto* payloadOf(const KsbTranPtr& handle)
{
    auto* form = dynamic_cast<Form*>(handle.transaction());
    EXPECT_NE(form, nullptr);
    return form ? form->payload() : nullptr;
}

// Fills the registry once for the test program.
class BridgeRegistryEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { ksbInitTransactions(); }
    void TearDown() override { ksbFreeTransactions(); }
};
