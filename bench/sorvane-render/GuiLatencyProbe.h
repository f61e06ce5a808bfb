#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// How long the GUI thread keeps an event waiting while it works: a thread
// of its own posts a stamped event to the probe, on the GUI thread, every
// period, each once the one before has been delivered, and the probe keeps
// each event's time from post to delivery. A GUI thread that is held up
// for a while shows it as one late event.
class GuiLatencyProbe : public QObject
{
public:
    explicit GuiLatencyProbe(std::chrono::milliseconds period = std::chrono::milliseconds(2));
    ~GuiLatencyProbe() override;
    GuiLatencyProbe(const GuiLatencyProbe&) = delete;
    GuiLatencyProbe& operator=(const GuiLatencyProbe&) = delete;

    void start();
    // Ends the posts and takes in the event still on its way. On the GUI
    // thread.
    void stop();

    int count() const { return int(m_latencies.size()); }
    // The largest latency and the given fraction's quantile (0.99: the
    // latency 99 % of events stayed within), in milliseconds; 0 without
    // events.
    double maxMs() const;
    double quantileMs(double fraction) const;

protected:
    bool event(QEvent* event) override;

private:
    void post();

    const std::chrono::milliseconds m_period;
    std::thread m_poster;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pending{false};
    // On the GUI thread only.
    std::vector<double> m_latencies;
};
