#pragma once

#include "foundation/async/unique_function.h"

#include <memory>

namespace quorbel {

// "After the frame": the conversation screen's logic registers work to run once the frame being
// built has been laid out. The widget side runs it from the event loop after pending layout; the
// tests pump frames by hand.
class ConversationFrames {
public:
    virtual ~ConversationFrames() = default;
    // Requests a frame and runs `callback` after it. Callbacks of one frame run in the order
    // they were registered.
    virtual void afterFrame(UniqueFunction<void()> callback) = 0;
};

// Runs each callback from a zero-delay timer of the current scheduler: Qt has processed the posted
// layout requests by then.
std::shared_ptr<ConversationFrames> schedulerConversationFrames();

}  // namespace quorbel
