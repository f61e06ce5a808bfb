#pragma once

#include "bridge/protocol/KsbTranPtr.h"

#include <QList>

#include <cstdint>

class KsByteStream;

namespace ksb {
class TransArg;
}

// The process-wide map from transaction id to one prototype of the id's
// form, through which an id becomes a transaction object. The main
// program fills it at start-up and a plug-in at its first entry call,
// both with ksbInitTransactions, before any bridge thread exists; after
// that it only answers lookups, which take no lock.

// Enters the prototype for the id, which the registry then owns. An id
// that has one already keeps it; the new prototype is deleted.
void ksbRegisterTransaction(uint32_t id, KsbTransaction* prototype);

// A new transaction of the id's form, with the argument's value when the
// argument is an object of the form's payload class, and the header's
// error code when a header is given. An empty handle for an id without a
// form.
KsbTranPtr ksbCreateTransaction(uint32_t id, const KsbTransaction* header = nullptr,
                                const ksb::TransArg* argument = nullptr);

// Creates the registry and registers every form; later calls do nothing.
// Safe to call from several threads at once.
void ksbInitTransactions();
// Deletes every prototype and the registry. Only when no bridge thread
// runs.
void ksbFreeTransactions();

// The registered ids in ascending order.
QList<uint32_t> ksbRegisteredTransactionIds();

// Reads one frame: the header, then, for an id with a form, the payload
// when the error code is 0. An id without a form gives an empty handle
// and leaves the rest of the frame unread. Limit violations and frames
// cut short throw KsEx.
KsbTranPtr ksbReceiveTransaction(KsByteStream& stream, const ksb::TransArg* argument = nullptr);
