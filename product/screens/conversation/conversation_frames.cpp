/*
 * Hands each callback to a zero-delay timer of whichever scheduler is current when afterFrame() is
 * called; the object itself keeps no state.
 */
#include "product/screens/conversation/conversation_frames.h"

#include "foundation/async/scheduler.h"

namespace quorbel {

namespace {

class SchedulerFrames final : public ConversationFrames {
public:
    void afterFrame(UniqueFunction<void()> callback) override {
        Scheduler::current().startTimer(Milliseconds(0), std::move(callback));
    }
};

}  // namespace

std::shared_ptr<ConversationFrames> schedulerConversationFrames() {
    return std::make_shared<SchedulerFrames>();
}

}  // namespace quorbel
