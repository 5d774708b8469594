#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace quorbel {

// Holds work back until a window has shown its first frame, so that nothing heavy (loading the
// speech recognizer's models) competes with the start-up for the processor or the disk before the
// learner sees the window. Work asked for before watch() is called, or before the first paint
// inside the watched window has been flushed, waits; work asked for later runs at once. Loop
// thread only.
class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch() = default;
    ~FirstFrameWatch() override;

    // Watches `window` (its own paint or any of its children's).
    void watch(QWidget* window);
    // Runs `work` once the first frame has been shown: at once when it has, else later on the loop.
    void afterFirstFrame(std::function<void()> work);
    bool isFirstFrameShown() const { return shown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void firstFrameShown();

    QPointer<QWidget> window_;
    bool filtering_ = false;
    bool paintSeen_ = false;
    bool shown_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace quorbel
