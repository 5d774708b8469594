#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Watches the application's events for the first painted widget and for the paints of the view that
// completes the start (by default any widget). It prints "first_paint_ns=<realtime clock in ns>"
// once the first paint has been flushed, "complete_first_ns=<…>" once the first paint of that view
// has, and once the view has rested for settleMs after its last paint (a picture decoded late
// paints it again), "complete_ns=<…>" for the flush of that last paint and "complete_paints=<how
// many flushes painted it>". Then it quits the application (or idles first, see
// QUORBEL_PROBE_IDLE_MS), printing "peak_rss_kb=<the process's peak resident memory>" as it goes.
// The start-up script compares those times with the moment it started the process.
class FirstPaintProbe final : public QObject {
public:
    // `completes` tells whether a painted widget is part of the view that completes the start;
    // without it every widget is.
    static void install(std::function<bool(const QWidget& painted)> completes = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaintProbe(QObject* parent, std::function<bool(const QWidget&)> completes);
    void reportComplete();

    static constexpr int settleMs = 250;
    static constexpr int maxSettleMs = 5000;

    std::function<bool(const QWidget&)> completes_;
    bool firstSeen_ = false;
    // Paints of the view counted once for each flush of the window.
    int completingPaints_ = 0;
    bool flushPending_ = false;
    long long lastCompleteNs_ = 0;
    QTimer settle_;
    bool reported_ = false;
};
