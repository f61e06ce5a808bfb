#pragma once

#include "core/KsCriticalSection.h"
#include "io/KsRawFile.h"
#include "raster/KsTileFileStats.h"

#include <QString>

#include <cstdint>
#include <vector>

class KsAsyncRecord;

// The tile cache's scratch file: a temporary file of fixed-size blocks,
// one tile each, read and written whole at block boundaries through the
// unbuffered, overlapped raw file. It hands out block numbers from a free
// list and grows 128 blocks at a time. It lives only while it is open:
// its name is gone from the disk as soon as it has been created.
class KsTileFile
{
public:
    static constexpr uint32_t kGrowBlocks = 128;

    KsTileFile() = default;
    virtual ~KsTileFile();
    KsTileFile(const KsTileFile&) = delete;
    KsTileFile& operator=(const KsTileFile&) = delete;

    // Creates the file for the path's folder and name. So that no other
    // user can guess, plant or read it, the file is made in a folder of
    // the calling user's own below the path's folder (mode 0700), under
    // the path's name with a random suffix, created exclusively with mode
    // 0600. Throws the raw file's KsEx "Unable to open file %1: %2".
    void open(const QString& path, uint32_t blockBytes);

    virtual void close();
    // Like close, but the descriptor's own close, which frees the file's
    // blocks on disk, runs on a thread nobody waits for: for the end of
    // the process.
    virtual void closeInBackground();
    virtual int32_t allocBlock();
    virtual void freeBlock(int32_t block);
    virtual void sortFreeList();
    virtual void readBlock(int32_t block, void* buffer);
    virtual void writeBlock(int32_t block, const void* buffer);
    virtual KsAsyncRecord* readBlockAsync(int32_t block, void* buffer);
    virtual KsAsyncRecord* writeBlockAsync(int32_t block, const void* buffer);
    virtual int64_t fileSize();
    virtual KsTileFileStats stats();

    uint32_t blockSize() const { return m_blockSize; }
    QString fileName() { return m_rawFile.fileName(); }
    bool isOpen() { return m_rawFile.isOpen(); }
    bool isDirect() { return m_rawFile.isDirect(); }
    int freeCount();

private:
    void closeFile(bool background);
    void grow(uint32_t n);
    int64_t offsetOf(int32_t block) const;

    KsRawFile m_rawFile;
    std::vector<uint32_t> m_freeList;
    KsCriticalSection m_lock;
    uint32_t m_blockSize = 0;
    QString m_privateFolder;
};
