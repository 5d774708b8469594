#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Watches the application's events for the first painted widget and for the paint that completes
// the start (by default the same one). Once each paint has been flushed it prints
// "first_paint_ns=<realtime clock in ns>" and "complete_ns=<…>" on stdout; after the second it
// quits the application (or idles first, see QUORBEL_PROBE_IDLE_MS), printing
// "peak_rss_kb=<the process's peak resident memory>" as it goes. The start-up script compares those
// times with the moment it started the process.
class FirstPaintProbe final : public QObject {
public:
    // `completes` tells whether a painted widget is part of the view whose first paint completes
    // the start; without it the first paint does.
    static void install(std::function<bool(const QWidget& painted)> completes = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FirstPaintProbe(QObject* parent, std::function<bool(const QWidget&)> completes)
        : QObject(parent), completes_(std::move(completes)) {}
    void reportComplete();

    std::function<bool(const QWidget&)> completes_;
    bool firstSeen_ = false;
    bool completeSeen_ = false;
};
