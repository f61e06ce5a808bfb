#pragma once

#include <cstdint>

class KsbTransaction;

// What the copies of one KsbTranPtr share: the count of copies, changed
// atomically, and the transaction, owned here and deleted with the last
// copy. The transaction may be null (an empty handle).
struct KsbTranHolder
{
    int32_t count = 1;
    KsbTransaction* transaction = nullptr;
};
