#pragma once

#include <QObject>

// Watches the application's events for the first painted widget; once that paint has been
// flushed, prints "first_paint_ns=<realtime clock in ns>" on stdout and quits the application.
// The start-up script compares that time with the moment it started the process.
class FirstPaintProbe final : public QObject {
public:
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FirstPaintProbe(QObject* parent) : QObject(parent) {}
    bool seen_ = false;
};
