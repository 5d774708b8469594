#pragma once

// Frames pumped by hand and a scroll position the test moves, for the conversation screen's logic.

#include "product/screens/conversation/conversation_frames.h"
#include "product/screens/conversation/conversation_history_end_scroller.h"

#include <cmath>
#include <vector>

namespace quorbel::test {

class ManualFrames final : public ConversationFrames {
public:
    void afterFrame(UniqueFunction<void()> callback) override { pending.push_back(std::move(callback)); }
    // Ends one frame: runs what was registered before it; returns how many ran.
    int pump() {
        auto batch = std::move(pending);
        pending.clear();
        for (auto& callback : batch) {
            callback();
        }
        return static_cast<int>(batch.size());
    }
    // Ends frames until none is requested (at most `limit`); returns how many frames ran.
    int pumpAll(int limit = 100) {
        int frames = 0;
        while (!pending.empty() && frames < limit) {
            pump();
            ++frames;
        }
        return frames;
    }
    std::vector<UniqueFunction<void()>> pending;
};

class FakeScrollPosition final : public HistoryScrollPosition {
public:
    bool isAttached() const override { return attached; }
    double maxExtent() const override { return extent; }
    double offset() const override { return position; }
    void jumpTo(double value) override {
        position = value;
        jumps.push_back(value);
    }
    bool attached = true;
    double extent = 0;
    double position = 0;
    std::vector<double> jumps;
};

}  // namespace quorbel::test
