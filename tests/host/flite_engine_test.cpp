// The Flite engine over its libraries as a learner's computer may have them: damaged, not Flite's,
// or sound, and how the engine takes them: each checked before it is opened, none opened to list
// the voices, and Flite's lock never held while an utterance waits for the sound output.
#include "host/platform/flite_engine.h"
#include "tests/host/flite_library_folder.h"
#include "tests/host/speech_engine_rendering.h"

#include "tests/product/models/qstring_printer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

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

}  // namespace
}  // namespace quorbel
