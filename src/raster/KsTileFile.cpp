/*
 * Treats one scratch file as an array of equal blocks, block n starting at byte n times the block
 * size. Opening sets the block size and the private folder; allocation pops a number from the free
 * list and extends the file when the list is empty; reads and writes turn that number into an
 * offset. m_lock covers the free list, while the transfers themselves run outside it. Transfers
 * reject only negative numbers, so callers must pass blocks they were given and have not freed.
 */
#include "raster/KsTileFile.h"

#include "core/KsCriticalSectionLocker.h"
#include "core/KsEx.h"
#include "core/KsSystemError.h"
#include "io/KsAsyncRecord.h"
#include "platform/KsOsFile.h"
#include "platform/KsOsSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>

namespace {

// "Couldn't ... scratch file: %1" around a KsEx, the bare text around
// anything else.
template <typename Action>
auto wrapFailure(const char* text, Action action) -> decltype(action())
{
    try {
        return action();
    } catch (const KsEx& e) {
        throw KsEx(QStringLiteral("%1: %2").arg(QLatin1String(text), e.message()));
    } catch (...) {
        throw KsEx(text);
    }
}

const char* const kReadFailed = "Couldn't read from scratch file";
const char* const kWriteFailed = "Couldn't write to scratch file";
const char* const kGrowFailed = "Couldn't increase size of scratch file";

} // namespace

KsTileFile::~KsTileFile()
{
    // Subclass parts are already destroyed here, so this class's own close runs even where close
    // is overridden; a subclass with more to close must do it in its own destructor.
    KsTileFile::close();
}

void KsTileFile::open(const QString& path, uint32_t blockBytes)
{
    // An earlier file is given up first, even when the new arguments are then rejected.
    KsTileFile::close();
    if (blockBytes == 0)
        throw KsEx(QStringLiteral("Unable to open file %1: %2").arg(path, QStringLiteral("the block size is 0")));
    const QFileInfo info(path);
    const QString folder = QStringLiteral("%1/sorvane-%2").arg(info.absolutePath()).arg(KsOsSystem::userId());
    if (KsOsFile::makePrivateDir(QFile::encodeName(folder).constData()) != 0)
        throw KsEx(QStringLiteral("Unable to open file %1: %2").arg(path, ksLastErrorText()));
    // The random number is padded to 16 hex digits, so 255 would end the name in 00000000000000ff.
    const QString unique = QStringLiteral("%1/%2.%3")
                               .arg(folder, info.fileName())
                               .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    KsRawFile::OpenOptions options;
    options.mustExist = true;
    options.createNew = true;
    options.read = true;
    options.write = true;
    options.buffered = false;
    options.overlapped = true;
    options.deleteOnClose = true;
    m_rawFile.open(unique, options);
    KsCriticalSectionLocker locker(m_lock);
    m_blockSize = blockBytes;
    m_freeList.clear();
    m_privateFolder = folder;
}

void KsTileFile::close()
{
    closeFile(false);
}

void KsTileFile::closeInBackground()
{
    closeFile(true);
}

void KsTileFile::closeFile(bool background)
{
    try {
        if (background)
            m_rawFile.closeInBackground();
        else
            m_rawFile.close();
    } catch (...) {
        // The scratch file was unlinked when it was made and holds no
        // tile anyone still needs: closing it cannot lose data.
    }
    KsCriticalSectionLocker locker(m_lock);
    if (!m_privateFolder.isEmpty()) {
        // Left in place when another run still has its file there.
        QDir().rmdir(m_privateFolder);
        // Forgetting the folder makes a second close harmless, which matters because both open and
        // the destructor close unconditionally.
        m_privateFolder.clear();
    }
    // The numbers refer to the file just closed; with an empty list the first allocation in the
    // next file has to grow it.
    m_freeList.clear();
}

int32_t KsTileFile::allocBlock()
{
    KsCriticalSectionLocker locker(m_lock);
    // Growing under the lock keeps two callers from extending the file from the same size. It
    // either throws or adds 128 numbers, so back() has an element to return.
    if (m_freeList.empty())
        grow(kGrowBlocks);
    const uint32_t block = m_freeList.back();
    m_freeList.pop_back();
    return static_cast<int32_t>(block);
}

void KsTileFile::grow(uint32_t n)
{
    if (m_blockSize == 0)
        throw KsEx("Uninitialized file");
    const int64_t size = m_rawFile.size();
    // The file is extended before any number is listed, so a failed growth leaves no block that
    // lies outside the file.
    wrapFailure(kGrowFailed, [&] { m_rawFile.setSize(size + static_cast<int64_t>(n) * m_blockSize); });
    const uint32_t old = static_cast<uint32_t>(size / m_blockSize);
    // Numbers go in from high to low because allocation takes from the back. An empty file gets
    // 127 down to 0 and hands out 0 first; the next growth adds 255 down to 128.
    for (uint32_t i = n; i > 0; --i)
        m_freeList.push_back(old + i - 1);
}

void KsTileFile::freeBlock(int32_t block)
{
    KsCriticalSectionLocker locker(m_lock);
    // The block freed last is the next one handed out. Nothing checks for duplicates: a number
    // freed twice would later go to two owners.
    m_freeList.push_back(static_cast<uint32_t>(block));
}

void KsTileFile::sortFreeList()
{
    KsCriticalSectionLocker locker(m_lock);
    // Descending order puts the lowest number at the back: a list of 5, 2, 9 becomes 9, 5, 2, and
    // the next allocation returns 2, which favours the start of the file.
    std::sort(m_freeList.begin(), m_freeList.end(), std::greater<uint32_t>());
}

int64_t KsTileFile::offsetOf(int32_t block) const
{
    // Both factors are widened before multiplying: block 40000 of 65536 bytes starts at
    // 2621440000, beyond the 32-bit signed range.
    return static_cast<int64_t>(block) * static_cast<int64_t>(m_blockSize);
}

KsAsyncRecord* KsTileFile::readBlockAsync(int32_t block, void* buffer)
{
    return wrapFailure(kReadFailed, [&] {
        if (block < 0)
            throw KsEx(QStringLiteral("Attempted read past end of file %1").arg(m_rawFile.fileName()));
        return m_rawFile.readAt(buffer, static_cast<int>(m_blockSize), static_cast<uint64_t>(offsetOf(block)));
    });
}

KsAsyncRecord* KsTileFile::writeBlockAsync(int32_t block, const void* buffer)
{
    return wrapFailure(kWriteFailed, [&] {
        if (block < 0)
            throw KsEx(QStringLiteral("Attempted write past end of file %1").arg(m_rawFile.fileName()));
        return m_rawFile.writeAt(buffer, static_cast<int>(m_blockSize), static_cast<uint64_t>(offsetOf(block)));
    });
}

void KsTileFile::readBlock(int32_t block, void* buffer)
{
    wrapFailure(kReadFailed, [&] {
        // Waiting happens inside the wrapper, so an error that surfaces only on completion also
        // gets the scratch-file text.
        if (KsAsyncRecord* record = readBlockAsync(block, buffer))
            record->complete();
    });
}

void KsTileFile::writeBlock(int32_t block, const void* buffer)
{
    wrapFailure(kWriteFailed, [&] {
        if (KsAsyncRecord* record = writeBlockAsync(block, buffer))
            record->complete();
    });
}

int64_t KsTileFile::fileSize()
{
    return m_rawFile.size();
}

KsTileFileStats KsTileFile::stats()
{
    KsTileFileStats stats;
    int64_t size = 0;
    try {
        // The size is taken before the lock and stays 0 if it can't be read, so it may be from a
        // slightly earlier moment than the free count.
        size = m_rawFile.isOpen() ? m_rawFile.size() : 0;
    } catch (const KsEx&) {
    }
    KsCriticalSectionLocker locker(m_lock);
    stats.freeBytes = static_cast<int64_t>(m_freeList.size()) * m_blockSize;
    stats.fileSize = size;
    stats.blockSize = static_cast<int32_t>(m_blockSize);
    return stats;
}

int KsTileFile::freeCount()
{
    KsCriticalSectionLocker locker(m_lock);
    return static_cast<int>(m_freeList.size());
}
