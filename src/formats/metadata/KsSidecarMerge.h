#pragma once

#include <QDateTime>
#include <QSharedPointer>
#include <QString>

#include <map>

class KsMetadata;

// The companions of one raw file, read into records of their own and
// ordered by their file dates. Two companions with one date are both kept,
// in the order they were read (.thm before .xmp, so the .xmp merges last
// and wins the items whose stamps tie).
using KsSidecarQueue = std::multimap<QDateTime, QSharedPointer<KsMetadata>>;

// The .thm companion (a JPEG), loaded in full. A missing or unreadable
// companion queues nothing and reports nothing.
void readThmSidecar(KsMetadata& record, const QString& imagePath, KsSidecarQueue& queue);
// The .xmp companion; the descriptive schemas whose namespace it holds
// have their absent values marked cleared, so that the merge removes them.
void readXmpSidecar(KsMetadata& record, const QString& imagePath, KsSidecarQueue& queue);
// Merges the queued records into the record, oldest first, and empties
// the queue.
void mergeSidecarQueue(KsMetadata& record, KsSidecarQueue& queue);
