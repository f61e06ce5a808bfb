// Uses what a plug-in takes from the protocol library: the registry, the
// frames of every id, the records and the shared settings. Linked as a
// shared library, its dependencies are those a plug-in inherits.
#include "bridge/protocol/KsbBridgePort.h"
#include "bridge/protocol/KsbClientType.h"
#include "bridge/protocol/KsbSettings.h"
#include "bridge/protocol/KsbTransactionCatalogue.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "io/KsMemoryStream.h"

extern "C" __attribute__((visibility("default"))) int ksbLinkProbe()
{
    ksbInitTransactions();
    KsMemoryStream stream;
    stream.setByteOrder(0);
    const ksb::Pixmap pixmap(0, 1, 16, 4, 4, 0, 0);
    const TD_imagepixels pixels(pixmap);
    for (uint32_t id = 0; id <= 35; ++id) {
        KsbTranPtr handle = ksbCreateTransaction(id, nullptr, &pixels);
        if (handle.transaction())
            handle.transaction()->write(stream);
    }
    stream.rewind();
    int read = 0;
    while (!stream.atEnd() && ksbReceiveTransaction(stream).transaction())
        ++read;
    const QString about = ksbAboutText() + ksbAboutHtml() + ksbExePath() + ksbAboutExePath() + ksbMonExePath();
    return read + int(ksbBridgePort() % 2) + int(about.size() % 2) + int(psFormatPluginFileExtensions().size())
           + int(ksbClientTypeFromName("KsbClient_ping"));
}
