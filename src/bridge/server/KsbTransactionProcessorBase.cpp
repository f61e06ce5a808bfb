/*
 * Holds the out-of-line definition of the interface's virtual destructor.
 */
#include "bridge/server/KsbTransactionProcessorBase.h"

KsbTransactionProcessorBase::~KsbTransactionProcessorBase() = default;
