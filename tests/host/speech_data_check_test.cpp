/*
 * Damages copies of the speech engines' installed data and expects the damage to be reported
 * before that data is used. The first test drives SpeechDataCheck directly, going through engines,
 * files and kinds of damage and restoring the file after each round. The second builds a
 * recognizer and an espeak engine over damaged copies and follows the repair message up through
 * the speech recognition channel. The installed folders are only read; writes go to temporary
 * folders.
 */
#include "host/platform/speech_data_check.h"

#include "foundation/channels/method_channel.h"
#include "foundation/async/virtual_scheduler.h"
#include "host/bridges/speech_recognition_bridge.h"
#include "host/platform/espeak_engine.h"
#include "tests/host/doubles/fake_audio_input.h"
#include "tests/host/doubles/fake_permission_authority.h"
#include "host/platform/pocketsphinx_recognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

// Recreates the tree file by file, so "en-us/mdef" under one folder lands at "en-us/mdef" under
// the other. Empty folders are not recreated, and a source without files still gives true.
bool copyFolder(const QString& from, const QString& to) {
    QDirIterator files(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        // QFile::copy neither creates folders nor overwrites, so the parent comes first and a file
        // already at the target makes the whole copy fail.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

// The ways a learner's installation gets damaged, applied to one file of a copy.
struct Damage {
    const char* name;
    std::function<void(const QString& path)> apply;
};

// Each entry expects an intact file at the path and changes it in place, so the caller has to
// restore the file between two entries.
const std::vector<Damage>& damages() {
    static const std::vector<Damage> all = {
        {"missing", [](const QString& path) { QFile::remove(path); }},
        {"empty", [](const QString& path) { QFile(path).resize(0); }},
        {"truncated", [](const QString& path) { QFile(path).resize(QFileInfo(path).size() / 2); }},
        {"garbage",
         [](const QString& path) {
             QFile file(path);
             // ReadWrite keeps the existing bytes, where WriteOnly alone would empty the file. A
             // failed assertion here leaves only this lambda, not the test that called it.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Overwrites 64 bytes from a third of the way in: in a 300-byte file, bytes 100 to
             // 163. From 96 bytes upwards the size stays the same, so only a look at the content
             // can notice this damage.
             file.seek(file.size() / 3);
             file.write(QByteArray(64, '\x5a'));
         }},
    };
    return all;
}

// Each damage of each file the engines load first is found before the engine sees it, and the
// message names the file and how to repair it; the sound copy passes.
TEST(SpeechDataCheckTest, DamagedEngineDataIsFoundBeforeLoading) {
    struct Engine {
        QString installed;
        SpeechDataPackage package;
        QStringList required;
        // May name files outside the required list, as "en-us/means" does: damage to those has to
        // be found through the package.
        QStringList damagedFiles;
    };
    const auto models = PocketsphinxRecognizer::debianEnglishModels();
    const Engine engines[] = {
        {models.package->installedFolder, *models.package,
         {QStringLiteral("en-us/mdef"), QStringLiteral("en-us.lm.bin"), QStringLiteral("cmudict-en-us.dict")},
         {QStringLiteral("en-us/mdef"), QStringLiteral("en-us.lm.bin"), QStringLiteral("cmudict-en-us.dict"),
          QStringLiteral("en-us/means")}},
        {EspeakEngine::debianData().dataFolder, *EspeakEngine::debianData().package,
         EspeakEngine::requiredDataFiles(), {QStringLiteral("phontab"), QStringLiteral("en_dict")}},
    };
    for (const Engine& engine : engines) {
        SCOPED_TRACE(engine.installed.toStdString());
        QTemporaryDir copy;
        ASSERT_TRUE(copyFolder(engine.installed, copy.path()));
        // The baseline: without it, a problem reported below could come from the copying and not
        // from the damage.
        EXPECT_EQ(SpeechDataCheck(copy.path(), engine.required, engine.package).problem(), std::nullopt);
        for (const QString& file : engine.damagedFiles) {
            const QString path = QDir(copy.path()).filePath(file);
            const QString original = QDir(engine.installed).filePath(file);
            for (const Damage& damage : damages()) {
                SCOPED_TRACE(file.toStdString() + " " + damage.name);
                damage.apply(path);
                const auto problem = SpeechDataCheck(copy.path(), engine.required, engine.package).problem();
                ASSERT_TRUE(problem.has_value());
                // The message has to name the damaged file in the copy, not its installed
                // counterpart.
                EXPECT_TRUE(problem->contains(path)) << problem->toStdString();
                EXPECT_TRUE(problem->contains(engine.package.repairCommand)) << problem->toStdString();
                // Clears the way for the copy, which refuses an existing target. After "missing"
                // there is nothing to remove, so the result is ignored.
                QFile::remove(path);
                ASSERT_TRUE(QFile::copy(original, path));
            }
        }
    }
}

// The engines answer "unavailable" with the repair message instead of loading damaged data; the
// recognition start is refused with it.
TEST(SpeechDataCheckTest, EnginesOverDamagedDataAreUnavailableAndSayHowToRepair) {
    QTemporaryDir copy;
    const auto installed = PocketsphinxRecognizer::debianEnglishModels();
    ASSERT_TRUE(copyFolder(installed.package->installedFolder, copy.filePath(QStringLiteral("models"))));
    // The file still exists, so looking for its presence alone would not notice the damage.
    QFile(copy.filePath(QStringLiteral("models/en-us/mdef"))).resize(100);
    auto recognizer =
        PocketsphinxRecognizer::create(PocketsphinxRecognizer::debianEnglishModels(copy.filePath(QStringLiteral("models"))));
    recognizer->prepare();
    // Availability is read only once the preparation has finished.
    recognizer->waitUntilIdle();
    EXPECT_FALSE(recognizer->isAvailable());
    EXPECT_TRUE(recognizer->unavailableReason().contains(QStringLiteral("apt-get install --reinstall")));

    VirtualScheduler scheduler;
    ChannelRegistry registry;
    SpeechRecognitionBridge::Dependencies dependencies;
    dependencies.audioInput = std::make_shared<FakeAudioInput>();
    // Every dialect gets the recognizer prepared above, so the channel's error can be compared
    // with that recognizer's own reason.
    dependencies.recognizers = [recognizer](const QString&) { return recognizer; };
    dependencies.permissions = std::make_shared<FakePermissionAuthority>();
    dependencies.lease = std::make_shared<AudioInputLease>();
    SpeechRecognitionBridge::registerOn(registry, std::move(dependencies));
    auto start = MethodChannel(QStringLiteral("quorbel/speech_recognition"), registry)
                     .invokeMethod(QStringLiteral("start"), ChannelMap{{QStringLiteral("dialect"), "us"}});
    start.ignore();
    scheduler.advance(0);
    ASSERT_TRUE(start.isCompleted());
    try {
        // The error is held as an exception pointer, so its code and message are reached by
        // throwing it again. An exception of another type leaves the test and fails it.
        std::rethrow_exception(start.error());
    } catch (const PlatformException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("speech_native_error.kLSRErrorDomain.102"));
        EXPECT_EQ(error.message(), recognizer->unavailableReason());
    }

    ASSERT_TRUE(copyFolder(EspeakEngine::debianData().dataFolder, copy.filePath(QStringLiteral("espeak-ng-data"))));
    QFile(copy.filePath(QStringLiteral("espeak-ng-data/phontab"))).resize(10);
    EspeakEngine::Data data = EspeakEngine::debianData();
    // Only the folder changes; the package description stays that of the installed data, so the
    // shortened phontab is measured against it.
    data.dataFolder = copy.filePath(QStringLiteral("espeak-ng-data"));
    EspeakEngine engine(data);
    EXPECT_FALSE(engine.isAvailable());
    EXPECT_TRUE(engine.unavailableReason().contains(QStringLiteral("phontab")));
    // Listing voices on an unavailable engine gives an empty list.
    EXPECT_TRUE(engine.listVoices().languageVoices.empty());
}

}  // namespace
}  // namespace quorbel
