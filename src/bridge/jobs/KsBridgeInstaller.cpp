/*
 * Sets up the transaction registry, gives the session class a maker that returns a new filter job
 * with its image already set, and registers the filter raster.
 */
#include "bridge/jobs/KsBridgeInstaller.h"

#include "bridge/jobs/KsPSFilterJob.h"
#include "bridge/jobs/KsPSFilterRaster.h"
#include "bridge/protocol/KsbTransactionRegistry.h"
#include "image/document/KsPhotoshopSession.h"
#include "raster/KsRasterRegistration.h"

void ksInstallBridge()
{
    ksbInitTransactions();
    KsPhotoshopSession::setFilterJobMaker([](KsImage* image, PhotoshopFilterServer* server) -> KsPhotoshopSession* {
        auto* job = new KsPSFilterJob(server);
        job->setImage(image);
        return job;
    });
    ksRegisterRaster<KsPSFilterRaster>();
}
