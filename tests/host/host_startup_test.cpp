/*
 * Runs the host's start-up against complete and incomplete asset folders and checks what is
 * loaded, what fails and what the failure line says. startHostStartup answers two futures, one for
 * the faces and one for the texts, and the tests drive both through a virtual scheduler. The texts
 * load as a chain: shared texts, then tutor prompts, then turn notes, so a missing file leaves
 * what comes after it unloaded. The loaded texts, the theme and the registered fonts belong to the
 * process, so the texts are unloaded around each test and the order of the tests matters.
 */
#include "host/host_startup.h"

#include "foundation/async/virtual_scheduler.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_theme.h"
#include "product/language_model/tutor_prompt/turn_note_texts.h"
#include "product/language_model/tutor_prompt/tutor_prompt_texts.h"
#include "tests/support/async_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorbel {
namespace {

using test::failureOf;
using test::settle;

class HostStartupTest : public ::testing::Test {
protected:
    VirtualScheduler scheduler;
    const LocaleId english{QStringLiteral("en")};

    void SetUp() override { unloadTexts(); }
    void TearDown() override { unloadTexts(); }

    // Passing null clears what an earlier start-up installed, so a loaded text found later in a
    // test comes from that test's own start-up.
    static void unloadTexts() {
        installSharedEnglishTextsForTesting(nullptr);
        installTutorPromptTextsForTesting(nullptr);
        installTurnNoteTextsForTesting(nullptr);
    }

    // A copy of the application's assets without the file of `missingKey` ("assets/...").
    static AssetLocator assetsWithout(const QTemporaryDir& into, const QString& missingKey) {
        // The located texts file lies two levels below the assets folder: the first ".." drops its
        // file name, the second its folder. Paths relative to that folder become asset keys once
        // "assets/" is put in front.
        const QDir source(AssetLocator::standard().locate(sharedEnglishTextsAssetKey).value() +
                          QStringLiteral("/../.."));
        QDirIterator files(source.absolutePath(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = source.relativeFilePath(path);
            if (QStringLiteral("assets/") + relative == missingKey) {
                continue;
            }
            const QString target = QDir(into.path()).filePath(relative);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(path, target);
        }
        // The copy lies directly in the temporary folder, without an assets folder of its own, so
        // that folder is the locator's root for the part of a key after "assets/".
        return AssetLocator({into.path()});
    }
};

// The product faces are registered once per process, so this case must run before any start-up
// that succeeds in the same process: the tests below it do.
TEST_F(HostStartupTest, AMissingAssetStopsTheStartUpWithItsNameAndNothingAfterItRuns) {
    struct Case {
        const char* missing;
        // Whether the face part (rather than the texts) fails, and which of the shared texts, the
        // tutor prompt texts and the turn notes are installed after it.
        bool face;
        bool shared;
        bool prompts;
        bool turnNotes;
    };
    const Case cases[] = {
        {"assets/fonts/onest/Onest-Bold.ttf", true, true, true, true},
        {"assets/texts/shared_english_texts.arb", false, false, false, false},
        {"assets/prompts/personas/nefira.identity.txt", false, true, false, false},
        {"assets/prompts/turn_notes/analogy_note.txt", false, true, true, false},
    };
    // Reading texts that are not loaded throws a StateError, which is turned into false; another
    // exception would escape and fail the test.
    const auto loaded = [](auto read) {
        try {
            read();
            return true;
        } catch (const StateError&) {
            return false;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        // SetUp runs once for the whole table. Without this the first case, which loads all the
        // texts, would make the second look as if its shared texts had loaded.
        unloadTexts();
        ProductTheme::uninstall();
        const QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString key = QString::fromLatin1(c.missing);
        const AssetLocator assets = assetsWithout(folder, key);

        const HostStartup startup = startHostStartup(assets, english);
        EXPECT_EQ(startup.faces.hasError(), c.face) << "a missing face fails before any window is built";
        // The part that holds the missing file must fail and the other must complete: with
        // Onest-Bold.ttf missing, the faces fail and the texts are still loaded to the end.
        const auto error = failureOf<AssetLoadError>(scheduler, c.face ? startup.faces : startup.texts);
        EXPECT_NO_THROW(settle(scheduler, c.face ? startup.texts : startup.faces)) << "the other part";

        EXPECT_EQ(error.assetKey(), key);
        EXPECT_EQ(loadedSharedEnglishTexts() != nullptr, c.shared);
        EXPECT_EQ(loaded([] { tutorPromptTexts(); }), c.prompts);
        EXPECT_EQ(loaded([] { turnNoteTexts(); }), c.turnNotes);
        EXPECT_TRUE(ProductTheme::installed().has_value()) << "the locale is installed at once, faces or not";
        const QString message = startupFailureMessage(english, std::make_exception_ptr(error));
        EXPECT_TRUE(message.startsWith(QStringLiteral("The app could not start: "))) << message.toStdString();
        EXPECT_TRUE(message.contains(key)) << message.toStdString();
    }
}

TEST_F(HostStartupTest, AFreshStartUpLoadsEveryTextTheFacesAndTheInterfaceLocale) {
    EXPECT_EQ(loadedSharedEnglishTexts(), nullptr);

    const HostStartup startup = startHostStartup(AssetLocator::standard(), LocaleId(QStringLiteral("de")));
    settle(scheduler, startup.faces);
    settle(scheduler, startup.texts);

    EXPECT_NE(loadedSharedEnglishTexts(), nullptr);
    EXPECT_NO_THROW(tutorPromptTexts());
    EXPECT_NO_THROW(turnNoteTexts());
    for (const char* family : {"Instrument Sans", "Instrument Serif", "Onest"}) {
        EXPECT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(family))) << family;
    }
    EXPECT_EQ(AppLocalizations::of()->commonBack(), QStringLiteral("Zurück"));
    ASSERT_TRUE(ProductTheme::installed().has_value());
    EXPECT_EQ(ProductTheme::installed()->typography().locale(), LocaleId(QStringLiteral("de")));
    // Again at the next start of the same process: nothing read earlier is replaced, nothing fails.
    const auto shared = loadedSharedEnglishTexts();
    const auto prompts = loadedTutorPromptTexts();
    const HostStartup again = startHostStartup(AssetLocator::standard(), LocaleId(QStringLiteral("de")));
    EXPECT_NO_THROW(settle(scheduler, again.faces));
    EXPECT_NO_THROW(settle(scheduler, again.texts));
    // The same pointer as before shows that the second start-up kept the loaded texts; equal but
    // newly read texts would fail here.
    EXPECT_EQ(loadedSharedEnglishTexts(), shared);
    EXPECT_EQ(loadedTutorPromptTexts(), prompts);
}

TEST_F(HostStartupTest, TheFailureLineSpeaksTheInterfaceLanguage) {
    const auto error = std::make_exception_ptr(AssetLoadError(
        QStringLiteral("assets/texts/shared_english_texts.arb"), QStringLiteral("assets/texts/shared_english_texts.arb was not found")));
    EXPECT_EQ(startupFailureMessage(english, error),
              QStringLiteral("The app could not start: AssetLoadError: assets/texts/shared_english_texts.arb was not found"));
    // The German wording is left open; it only has to differ from the English line for the same
    // error.
    EXPECT_NE(startupFailureMessage(LocaleId(QStringLiteral("de")), error), startupFailureMessage(english, error));
}

}  // namespace
}  // namespace quorbel
