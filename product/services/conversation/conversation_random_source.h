#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace quorbel {

// The random source the conversation sessions of a run share: it draws the tutor's
// pre-conversation activity. Seeded from the system without a fixed seed, or with one in tests.
class ConversationRandomSource {
public:
    ConversationRandomSource();
    explicit ConversationRandomSource(std::uint64_t seed) : engine_(seed) {}

    // One index in [0, count), uniformly; count must be above 0.
    std::size_t nextIndex(std::size_t count);

private:
    std::mt19937_64 engine_;
};

}  // namespace quorbel
