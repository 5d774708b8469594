// Speech on its way from the renderer's thread to the sink's: what is taken, when, and with which
// words, driven here from one thread in the order the two threads would make the calls.
#include "host/platform/rendered_speech_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <ostream>
#include <vector>

namespace quorbel {
namespace {

using Outcome = SpeechEngine::Outcome;

std::vector<std::int16_t> samples(std::size_t count) {
    return std::vector<std::int16_t>(count, 7);
}

struct TakenView {
    std::int64_t offset;
    std::size_t samples;
    std::vector<std::int64_t> words;
    bool operator==(const TakenView&) const = default;
};

std::optional<TakenView> takeFrom(RenderedSpeechQueue& queue) {
    const auto taken = queue.take();
    if (!taken) {
        return std::nullopt;
    }
    return TakenView{taken->offset, taken->samples.size(), taken->wordOffsets};
}

void PrintTo(const TakenView& view, std::ostream* out) {
    *out << "{offset " << view.offset << ", " << view.samples << " samples, " << view.words.size() << " words}";
}

// A piece's samples go on as soon as its words are known, each word with the samples it begins in,
// counted from the utterance's start; a piece whose words come only at its end goes on then, and
// one whose words never come goes nowhere. A word past its piece's end begins in no sample.
TEST(RenderedSpeechQueueTest, SamplesGoOnOnceTheirPieceHasItsWordsEachWordWithTheSamplesItBeginsIn) {
    RenderedSpeechQueue queue;
    // Words known before the piece's first sample, one of them past its end.
    queue.beginPiece();
    queue.setWordStarts(std::vector<std::int64_t>{0, 40, 120});
    queue.append(samples(30));
    EXPECT_EQ(takeFrom(queue), (TakenView{0, 30, {0}}));
    queue.append(samples(70));
    EXPECT_EQ(takeFrom(queue), (TakenView{30, 70, {40}}));
    ASSERT_TRUE(queue.waitUntilTaken());
    // Words known at the piece's end.
    queue.beginPiece();
    queue.append(samples(50));
    queue.setWordStarts(std::vector<std::int64_t>{5, 20});
    EXPECT_EQ(takeFrom(queue), (TakenView{100, 50, {105, 120}}));
    queue.finish(Outcome::completed);
    EXPECT_FALSE(queue.take().has_value());
    EXPECT_EQ(queue.waitUntilFinished(), Outcome::completed);

    // A piece that failed before its words came.
    RenderedSpeechQueue failed;
    failed.beginPiece();
    failed.append(samples(10));
    failed.finish(Outcome::failed);
    EXPECT_FALSE(failed.take().has_value()) << "samples without their words were handed on";
    EXPECT_EQ(failed.waitUntilFinished(), Outcome::failed);
}

// The renderer waits between pieces until the taker has taken what came before; once the taker
// abandons the utterance, it waits no longer and the taker takes nothing more.
TEST(RenderedSpeechQueueTest, TheRendererGoesOnToItsNextPieceOnceTheLastIsTakenAndStopsWhenAbandoned) {
    for (const bool abandon : {false, true}) {
        SCOPED_TRACE(abandon ? "abandoned" : "taken");
        RenderedSpeechQueue queue;
        queue.beginPiece();
        queue.setWordStarts(std::vector<std::int64_t>{});
        queue.append(samples(10));
        auto next = std::async(std::launch::async, [&queue] { return queue.waitUntilTaken(); });
        if (abandon) {
            queue.abandon();
        } else {
            EXPECT_EQ(takeFrom(queue), (TakenView{0, 10, {}}));
        }
        EXPECT_EQ(next.get(), !abandon);
        EXPECT_EQ(queue.isAbandoned(), abandon);
        queue.finish(abandon ? Outcome::cancelled : Outcome::completed);
        if (abandon) {
            EXPECT_FALSE(queue.take().has_value());
        }
    }
}

}  // namespace
}  // namespace quorbel
