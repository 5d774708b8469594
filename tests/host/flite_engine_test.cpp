// The Flite engine over its libraries as a learner's computer may have them: damaged, not Flite's,
// or sound, and how the engine takes them: each checked before it is opened, none opened to list
// the voices, Flite's lock never held while an utterance waits for the sound output, and Flite's
// samples handed on while it is still rendering.
#include "host/platform/flite_engine.h"
#include "tests/host/flite_library_folder.h"
#include "tests/host/speech_engine_rendering.h"

#include "tests/product/models/qstring_printer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace quorbel {
namespace {

// Real waits are for events, with a bound only against a hang.
constexpr auto hangGuard = std::chrono::seconds(60);

const QString slt = QStringLiteral("cmu_us_slt");
const QString rms = QStringLiteral("cmu_us_rms");

QStringList idsOf(const std::vector<PlatformVoice>& voices) {
    QStringList ids;
    for (const PlatformVoice& voice : voices) {
        ids.append(voice.identifier);
    }
    return ids;
}

test::Rendered render(SpeechEngine& engine, const QString& voice) {
    return test::renderWith(engine, FliteEngine::voiceIdPrefix + voice);
}

// The console lines said while it lives.
class ConsoleLines {
public:
    ConsoleLines() { previous_ = qInstallMessageHandler(&ConsoleLines::record); }
    ~ConsoleLines() {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(linesLock());
        lines().clear();
    }
    // The lines that contain `words`.
    QStringList containing(const QString& words) const {
        std::lock_guard lock(linesLock());
        return lines().filter(words);
    }

private:
    static std::mutex& linesLock() {
        static std::mutex lock;
        return lock;
    }
    static QStringList& lines() {
        static QStringList said;
        return said;
    }
    static void record(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard lock(linesLock());
        lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

bool fliteInstalled() {
    return test::FliteLibraryFolder::systemFolder().has_value() && FliteLibrary::debianPackage().has_value();
}

#define QUORBEL_REQUIRE_FLITE()                                                                         \
    if (!fliteInstalled()) {                                                                            \
        GTEST_SKIP() << "CMU Flite is not installed from its package (scripts/setup installs libflite1)"; \
    }

// A damaged library of Flite or of a voice, found where the loader would find it, is found damaged
// before anything opens it (opened, a file cut short faults and garbled code crashes, inside the
// opening, taking the program with it): its voices are listed as damaged, not as installed, the
// console names the file and the repair once, an utterance in such a voice fails, and the voices
// whose libraries are sound still speak. With the package's record every change is found; without
// one, a file that is not a whole library is.
TEST(FliteEngineTest, ADamagedLibraryIsFoundBeforeItIsOpenedAndItsVoicesAreDamaged) {
    QUORBEL_REQUIRE_FLITE();
    const struct {
        // The voice whose library is damaged; empty: Flite's own.
        QString voice;
        test::LibraryDamage damage;
        bool record;
        QStringList installed;
        QStringList damaged;
    } cases[] = {
        {slt, test::cutInHalf(), true, {"flite:cmu_us_rms"}, {"flite:cmu_us_slt"}},
        {slt, test::bytesFlipped(), true, {"flite:cmu_us_rms"}, {"flite:cmu_us_slt"}},
        {slt, test::emptied(), true, {"flite:cmu_us_rms"}, {"flite:cmu_us_slt"}},
        {slt, test::garbage(), true, {"flite:cmu_us_rms"}, {"flite:cmu_us_slt"}},
        {{}, test::cutInHalf(), true, {}, {"flite:cmu_us_slt", "flite:cmu_us_rms"}},
        {{}, test::bytesFlipped(), true, {}, {"flite:cmu_us_slt", "flite:cmu_us_rms"}},
        {slt, test::cutInHalf(), false, {"flite:cmu_us_rms"}, {"flite:cmu_us_slt"}},
        {slt, test::garbage(), false, {"flite:cmu_us_rms"}, {"flite:cmu_us_slt"}},
    };
    int index = 0;
    for (const auto& entry : cases) {
        SCOPED_TRACE((entry.voice.isEmpty() ? QStringLiteral("Flite") : entry.voice).toStdString() + " " +
                     entry.damage.name + (entry.record ? "" : " without the record"));
        test::FliteLibraryFolder folder(QStringLiteral("damaged-%1").arg(index++));
        QString damaged;
        for (const QString& voice : {QString(), slt, rms}) {
            if (voice == entry.voice) {
                damaged = folder.copy(voice, entry.damage.apply);
                ASSERT_FALSE(damaged.isEmpty());
            } else {
                ASSERT_TRUE(folder.link(voice));
            }
        }
        ConsoleLines console;
        FliteEngine engine = entry.record ? FliteEngine(folder.library())
                                          : FliteEngine(folder.library(), std::nullopt);
        EXPECT_EQ(idsOf(engine.installedVoices()), entry.installed);
        EXPECT_EQ(idsOf(engine.damagedVoices()), entry.damaged);
        EXPECT_EQ(engine.isAvailable(), !entry.installed.isEmpty());
        if (!engine.isAvailable()) {
            EXPECT_TRUE(engine.unavailableReason().contains(damaged)) << engine.unavailableReason().toStdString();
        }
        EXPECT_FALSE(engine.voiceSampleRate(FliteEngine::voiceIdPrefix + slt).has_value());
        EXPECT_EQ(render(engine, slt).outcome, SpeechEngine::Outcome::failed);
        if (!entry.installed.isEmpty()) {
            const test::Rendered other = render(engine, rms);
            EXPECT_EQ(other.outcome, SpeechEngine::Outcome::completed);
            EXPECT_GT(other.samples, 0u);
        }
        // Said once, however often the voices are read again.
        engine.installedVoices();
        const QStringList said = console.containing(damaged);
        ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(said.front().contains(QStringLiteral("sudo apt install --reinstall libflite1")))
            << said.front().toStdString();
    }
}

// A library that passes the check but does not load as Flite (here: not Flite's at all) fails the
// utterance that opens it; from then on its voices are damaged, named with the reason.
TEST(FliteEngineTest, ALibraryThatDoesNotLoadFailsTheFirstUtteranceAndItsVoicesAreThenDamaged) {
    QUORBEL_REQUIRE_FLITE();
    const std::optional<QString> other = SharedLibrary::locate(QStringLiteral("libm.so.6"));
    ASSERT_TRUE(other.has_value());
    test::FliteLibraryFolder folder(QStringLiteral("not-flite"));
    ASSERT_TRUE(folder.link({}, *other));
    ASSERT_TRUE(folder.link(slt));
    ConsoleLines console;
    FliteEngine engine(folder.library());
    EXPECT_EQ(idsOf(engine.installedVoices()), QStringList{"flite:cmu_us_slt"});
    EXPECT_EQ(render(engine, slt).outcome, SpeechEngine::Outcome::failed);
    EXPECT_EQ(idsOf(engine.installedVoices()), QStringList());
    EXPECT_EQ(idsOf(engine.damagedVoices()), QStringList{"flite:cmu_us_slt"});
    EXPECT_FALSE(engine.isAvailable());
    EXPECT_TRUE(engine.unavailableReason().contains(QStringLiteral("lacks the function flite_init")))
        << engine.unavailableReason().toStdString();
    EXPECT_EQ(console.containing(QStringLiteral("lacks the function flite_init")).size(), 1);
}

// The voices are listed without opening any library; a voice's library is opened when it first
// speaks, and only that voice's.
TEST(FliteEngineTest, ListingOpensNoLibraryAndAVoiceIsOpenedWhenItFirstSpeaks) {
    QUORBEL_REQUIRE_FLITE();
    test::FliteLibraryFolder folder(QStringLiteral("lazy"));
    ASSERT_TRUE(folder.link());
    // Copies, so that what is mapped is seen under their own names.
    const QString sltFile = folder.copy(slt);
    const QString rmsFile = folder.copy(rms);
    ASSERT_FALSE(sltFile.isEmpty());
    ASSERT_FALSE(rmsFile.isEmpty());
    const auto mapped = [](const QString& file) {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(file));
    };

    FliteEngine engine(folder.library());
    EXPECT_EQ(idsOf(engine.installedVoices()), (QStringList{"flite:cmu_us_slt", "flite:cmu_us_rms"}));
    EXPECT_EQ(engine.voiceSampleRate(FliteEngine::voiceIdPrefix + slt), 16000);
    EXPECT_FALSE(mapped(sltFile));
    EXPECT_FALSE(mapped(rmsFile));

    const test::Rendered spoken = render(engine, slt);
    EXPECT_EQ(spoken.outcome, SpeechEngine::Outcome::completed);
    EXPECT_GT(spoken.samples, 0u);
    EXPECT_TRUE(mapped(sltFile));
    EXPECT_FALSE(mapped(rmsFile));
}

// An utterance whose sink waits (the sound output has no room) holds no lock that a voice list
// needs: a list read, here by an engine that has not started yet, answers meanwhile.
TEST(FliteEngineTest, AVoiceListIsAnsweredWhileAnUtteranceWaitsForPlaybackRoom) {
    QUORBEL_REQUIRE_FLITE();
    FliteEngine speaking;
    ASSERT_TRUE(speaking.isAvailable()) << speaking.unavailableReason().toStdString();
    test::HeldUtterance held(speaking, FliteEngine::voiceIdPrefix + slt);
    ASSERT_TRUE(held.waitUntilHeld());
    auto listed = std::async(std::launch::async, [] { return idsOf(FliteEngine().installedVoices()); });
    const bool answered = listed.wait_for(hangGuard / 2) == std::future_status::ready;
    held.release();
    EXPECT_TRUE(answered) << "the list waited for the utterance";
    EXPECT_TRUE(listed.get().contains(QStringLiteral("flite:cmu_us_slt")));
    EXPECT_TRUE(held.waitUntilEnded());
}

// Flite's library as a stand-in that passes every call on to the real one and can hold a synthesis
// right after its first samples (tests/libraries/paced_flite.cpp), with its controls.
class PacedFlite {
public:
    static constexpr const char* file = QUORBEL_PACED_FLITE;

    PacedFlite() : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
        resolve("quorbel_paced_flite_hold_next", holdNext_);
        resolve("quorbel_paced_flite_holding", holding_);
        resolve("quorbel_paced_flite_wait_until_holding", waitUntilHolding_);
        resolve("quorbel_paced_flite_go_on", goOn_);
        resolve("quorbel_paced_flite_chunks", chunks_);
        resolve("quorbel_paced_flite_made", made_);
    }
    PacedFlite(const PacedFlite&) = delete;
    PacedFlite& operator=(const PacedFlite&) = delete;

    bool loaded() const { return holdNext_ && holding_ && waitUntilHolding_ && goOn_ && chunks_ && made_; }
    // The next synthesis is held after its first samples; the stretches of samples are counted from now.
    void holdNext() const { holdNext_(); }
    // Whether a synthesis is held now: Flite is inside it.
    bool holding() const { return holding_() != 0; }
    bool waitUntilHolding() const {
        return waitUntilHolding_(static_cast<int>(std::chrono::seconds(hangGuard).count())) != 0;
    }
    void goOn() const { goOn_(); }
    // The stretches of samples Flite gave the engine since holdNext().
    int chunks() const { return chunks_(); }
    // The samples of the syntheses ended since holdNext(), as Flite made them.
    std::vector<std::int16_t> made() const {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(made_(nullptr, 0, 0)));
        made_(samples.data(), 0, static_cast<long>(samples.size()));
        return samples;
    }

private:
    template <typename Function>
    void resolve(const char* name, Function*& function) {
        function = handle_ != nullptr ? reinterpret_cast<Function*>(dlsym(handle_, name)) : nullptr;
    }

    void* handle_;
    void (*holdNext_)() = nullptr;
    int (*holding_)() = nullptr;
    int (*waitUntilHolding_)(int) = nullptr;
    void (*goOn_)() = nullptr;
    int (*chunks_)() = nullptr;
    long (*made_)(std::int16_t*, long, long) = nullptr;
};

// Where the words of a text begin as Flite times them, synthesising each of its pieces whole from
// this machine's libraries: where the segment before a word's first one ends, each word later than
// the one before and within its piece's samples. Called while no engine renders.
std::vector<std::int64_t> wordOffsetsOf(const QString& text, const QString& voiceName) {
    std::vector<std::int64_t> offsets;
    QString failure;
    const std::unique_ptr<const FliteLibrary> flite =
        FliteLibrary::load(test::FliteLibraryFolder::systemFile({}), failure);
    const auto registerVoice =
        FliteLibrary::loadVoice(test::FliteLibraryFolder::systemFile(voiceName), voiceName, failure);
    cst_voice* voice = flite && registerVoice != nullptr ? registerVoice(nullptr) : nullptr;
    if (voice == nullptr) {
        ADD_FAILURE() << failure.toStdString();
        return offsets;
    }
    std::int64_t pieceStart = 0;
    for (const QString& piece : FliteEngine::utterancePieces(FliteEngine::speakableText(text))) {
        cst_utterance* utterance = flite->synthText(piece.toLatin1().constData(), voice);
        const cst_wave* wave = flite->utteranceWave(utterance);
        std::int64_t last = -1;
        for (const cst_item* word = flite->relationHead(flite->relation(utterance, "Word")); word != nullptr;
             word = flite->nextItem(word)) {
            const float seconds = flite->floatFeature(word, "R:SylStructure.daughter1.daughter1.R:Segment.p.end");
            const std::int64_t start = std::llround(seconds * static_cast<float>(wave->sample_rate));
            if (start > last && start < wave->num_samples) {
                offsets.push_back(pieceStart + start);
                last = start;
            }
        }
        pieceStart += wave->num_samples;
        flite->deleteUtterance(utterance);
    }
    return offsets;
}

// Flite's samples go to the sink as Flite makes them: the first block of a sentence reaches the
// sink while Flite is still inside the sentence's synthesis (held there by the stand-in library
// right after its first samples). What happens at that first block takes effect at once: a cancel
// stops Flite at its next samples, and a sink that throws ends the utterance as failed. Taken to
// the end, the blocks carry the samples Flite made, and every word as Flite times the text, each in
// the block where it begins.
TEST(FliteEngineTest, TheFirstBlockReachesTheSinkWhileFliteIsStillRendering) {
    QUORBEL_REQUIRE_FLITE();
    const PacedFlite paced;
    ASSERT_TRUE(paced.loaded()) << dlerror();
    test::FliteLibraryFolder folder(QStringLiteral("paced"));
    ASSERT_TRUE(folder.link({}, QString::fromLocal8Bit(PacedFlite::file)));
    ASSERT_TRUE(folder.link(slt));
    FliteEngine engine(folder.library());
    const QString text = QStringLiteral("The weather is lovely today, so let us take a long walk in the park. After "
                                        "that we could have lunch by the river.");
    enum class AtFirstBlock { takeAll, cancel, sinkThrows };
    const struct {
        const char* name;
        AtFirstBlock then;
        SpeechEngine::Outcome outcome;
    } cases[] = {
        {"taken to the end", AtFirstBlock::takeAll, SpeechEngine::Outcome::completed},
        {"cancelled", AtFirstBlock::cancel, SpeechEngine::Outcome::cancelled},
        {"a sink that throws", AtFirstBlock::sinkThrows, SpeechEngine::Outcome::failed},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        struct Shared {
            std::mutex lock;
            std::condition_variable changed;
            bool firstBlock = false;
            bool firstBlockWhileRendering = false;
            std::vector<std::int16_t> samples;
            std::vector<std::int64_t> wordOffsets;
            // Words handed with a block they do not begin in.
            int misplacedWords = 0;
            std::optional<SpeechEngine::Outcome> outcome;
        };
        auto shared = std::make_shared<Shared>();
        paced.holdNext();
        const auto ticket = engine.render(
            text, FliteEngine::voiceIdPrefix + slt,
            [shared, &paced, throws = entry.then == AtFirstBlock::sinkThrows](const SpeechEngine::Block& block) {
                std::lock_guard lock(shared->lock);
                const auto offset = static_cast<std::int64_t>(shared->samples.size());
                for (const std::int64_t word : block.wordOffsets) {
                    shared->misplacedWords +=
                        word < offset || word >= offset + static_cast<std::int64_t>(block.samples.size()) ? 1 : 0;
                }
                shared->samples.insert(shared->samples.end(), block.samples.begin(), block.samples.end());
                shared->wordOffsets.insert(shared->wordOffsets.end(), block.wordOffsets.begin(),
                                           block.wordOffsets.end());
                if (!shared->firstBlock) {
                    shared->firstBlock = true;
                    shared->firstBlockWhileRendering = paced.holding();
                    shared->changed.notify_all();
                }
                if (throws) {
                    throw std::runtime_error("the sink cannot take the block");
                }
            },
            [shared](SpeechEngine::Outcome outcome) {
                std::lock_guard lock(shared->lock);
                shared->outcome = outcome;
                shared->changed.notify_all();
            });
        ASSERT_TRUE(paced.waitUntilHolding());
        bool firstBlockCame = false;
        {
            std::unique_lock lock(shared->lock);
            firstBlockCame = shared->changed.wait_for(lock, hangGuard, [&] { return shared->firstBlock; });
        }
        if (entry.then == AtFirstBlock::cancel) {
            ticket->cancel();
        }
        paced.goOn();
        std::unique_lock lock(shared->lock);
        ASSERT_TRUE(shared->changed.wait_for(lock, hangGuard, [&] { return shared->outcome.has_value(); }));
        EXPECT_TRUE(firstBlockCame && shared->firstBlockWhileRendering)
            << "the first block came only once Flite had rendered the sentence";
        EXPECT_EQ(shared->outcome, entry.outcome);
        if (entry.then == AtFirstBlock::cancel) {
            // The stretch given after the cancel is the last.
            EXPECT_LE(paced.chunks(), 2);
        }
        if (entry.then == AtFirstBlock::takeAll) {
            const std::vector<std::int16_t> made = paced.made();
            EXPECT_EQ(shared->samples.size(), made.size());
            EXPECT_TRUE(shared->samples == made) << "the samples are not those Flite made";
            EXPECT_EQ(shared->wordOffsets, wordOffsetsOf(text, slt));
            EXPECT_EQ(shared->misplacedWords, 0);
        }
    }
}

}  // namespace
}  // namespace quorbel
