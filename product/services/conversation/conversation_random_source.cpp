/*
 * Seeds a 64-bit Mersenne Twister from the system's random device and turns its output into
 * uniform indexes.
 */
#include "product/services/conversation/conversation_random_source.h"

namespace quorbel {

ConversationRandomSource::ConversationRandomSource() : engine_(std::random_device{}()) {}

std::size_t ConversationRandomSource::nextIndex(std::size_t count) {
    // Both ends are inclusive, so a count of 3 gives 0, 1 or 2.
    std::uniform_int_distribution<std::size_t> distribution(0, count - 1);
    return distribution(engine_);
}

}  // namespace quorbel
