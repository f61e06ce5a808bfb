#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class KsImage;

// Compresses the output's JPEG bands whose rows are developed
// (KsImage::writeAhead) on a thread of its own while a render's prefetch
// develops the rest, until it is stopped. A band takes tens of
// milliseconds at 48 megapixels; off the GUI thread, which only turns the
// events and the progress meanwhile, it never holds up the window. The
// thread runs as work a person waits for (KsThreadPriority::WaitedWork).
class KsAheadCompressor
{
public:
    // Starts at once; the image must outlive the compressor.
    explicit KsAheadCompressor(KsImage& image);
    // Stops and waits for the band in progress.
    ~KsAheadCompressor();
    KsAheadCompressor(const KsAheadCompressor&) = delete;
    KsAheadCompressor& operator=(const KsAheadCompressor&) = delete;

    // Ends the thread after the band in progress and waits for it.
    void stop();

private:
    void run();

    KsImage& m_image;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    // Last: started once the members above are set up.
    std::thread m_thread;
};
