#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ksQueuedConnectDetail {

template <class Slot, class Receiver, class Tuple, std::size_t... I>
constexpr bool takesLeading(std::index_sequence<I...>)
{
    return std::is_invocable_v<Slot, Receiver*, std::tuple_element_t<I, Tuple>...>;
}

template <class Slot, class Receiver, class Tuple, std::size_t... I>
void callLeading(Slot slot, Receiver* receiver, Tuple& args, std::index_sequence<I...>)
{
    std::invoke(slot, receiver, std::get<I>(args)...);
}

// Calls the slot with as many of the signal's leading arguments as it
// takes, as Qt does for a slot with fewer parameters than its signal.
template <std::size_t K, class Slot, class Receiver, class Tuple>
void callWithLeading(Slot slot, Receiver* receiver, Tuple& args)
{
    if constexpr (takesLeading<Slot, Receiver, Tuple>(std::make_index_sequence<K>{}))
        callLeading(slot, receiver, args, std::make_index_sequence<K>{});
    else {
        static_assert(K > 0, "the slot takes none of the signal's arguments");
        callWithLeading<K - 1>(slot, receiver, args);
    }
}

} // namespace ksQueuedConnectDetail

// A queued connection from a sender that may be deleted while its call
// waits in the receiver's event queue: Qt delivers a posted call even when
// its sender is gone, so a slot would read the deleted sender (or a pointer
// argument naming it). Here the call is dropped unless the sender still
// lives when it is delivered. The slot is a member function of the
// receiver taking the signal's leading arguments.
template <class Sender, class Signal, class Receiver, class Slot>
QMetaObject::Connection ksConnectQueued(Sender* sender, Signal signal, Receiver* receiver, Slot slot)
{
    const QPointer<Sender> alive(sender);
    return QObject::connect(
        sender, signal, receiver,
        [alive, receiver, slot](auto... args) {
            if (!alive)
                return;
            std::tuple<decltype(args)...> values(args...);
            ksQueuedConnectDetail::callWithLeading<sizeof...(args)>(slot, receiver, values);
        },
        Qt::QueuedConnection);
}
