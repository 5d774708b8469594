// The profile setup screen in each of its states, drawn from presentations: the name step (typed,
// with the question's translation), the name to give again with a failed translation, a dictation
// running, speech being turned into text, and the level step after a failed save.

#include "product/l10n/generated/app_localizations.h"
#include "product/models/tutor_catalog.h"
#include "product/screens/profile/profile_setup_view.h"
#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

namespace quorbel::gallery {

namespace {

// Fills in the fields that follow from the others and shows the result on a titled page. Callers
// set only what makes their state special. The presentation is taken by value, so the changes here
// stay in this page's copy.
QWidget* profileSetupPage(const QString& title, ProfilePresentation presentation) {
    auto* page = new Page(title);
    // The second tutor of the catalog; at() needs at least two entries.
    const Tutor& tutor = tutorCatalog().at(1);
    // The question depends on the field, so a caller that wants the level step must set the field
    // before calling.
    presentation.question = profileQuestion(presentation.field, tutor);
    // The three permissions are derived here so that a sheet cannot show a contradictory state. A
    // recording or processing composer is not idle, so it can neither start an attempt nor submit.
    // An idle one can submit once its draft holds more than spaces, as "My name is Zofia" does.
    presentation.canStartNewAttempt = presentation.composerMode == ProfileComposerMode::idle && !presentation.submissionLocked;
    presentation.canSubmit = presentation.canStartNewAttempt && !presentation.draft.trimmed().isEmpty();
    // A failed translation is not looked at here: with none loading and none present, it may be
    // asked for again.
    presentation.canTranslate = !presentation.translationLoading && !presentation.translation;
    auto* view = new ProfileSetupView(tutor, ProfileActions{});
    // The view starts below the page title and ends at 60 + 900 = 960, inside the page's 1004.
    page->place(view, 0, 60, 1440, 900);
    view->apply(presentation);
    return page;
}

// A fixed text standing beside the question, not derived from it. Every locale but Japanese gets
// the English sentence.
QString translated(const QString& locale) {
    return locale == QStringLiteral("ja") ? QString::fromUtf16(u"お名前は何ですか？ 短い文で教えてください。")
                                          : QStringLiteral("What is your name? Tell me in a short sentence.");
}

}  // namespace

// Gives eight sheets: three states in each of two locales, then two states in English only.
std::vector<Sheet> profileSetupSheets() {
    std::vector<Sheet> sheets;
    for (const QString& locale : QStringList{QStringLiteral("en"), QStringLiteral("ja")}) {
        sheets.push_back({QStringLiteral("profile-setup-name-") + locale, [locale] {
                              ProfilePresentation typed;
                              typed.draft = QStringLiteral("My name is Zofia");
                              typed.translation = translated(locale);
                              return profileSetupPage(QStringLiteral("PROFILE SETUP - NAME STEP, TYPED, TRANSLATED"), typed);
                          },
                          locale});
        sheets.push_back({QStringLiteral("profile-setup-correction-") + locale, [] {
                              ProfilePresentation correcting;
                              correcting.status = ProfileSetupStatus::nameNeedsCorrection;
                              correcting.draft = QStringLiteral("hello there");
                              // Read inside the builder, so the message comes in the locale
                              // installed for this sheet. Read outside the lambda, it would be in
                              // whatever language was current when the list was made.
                              correcting.error = AppLocalizations::of()->profileNameParseError();
                              correcting.translationFailed = true;
                              return profileSetupPage(QStringLiteral("PROFILE SETUP - NAME TO GIVE AGAIN, TRANSLATION FAILED"),
                                                      correcting);
                          },
                          locale});
        sheets.push_back({QStringLiteral("profile-setup-level-") + locale, [] {
                              ProfilePresentation level;
                              level.field = ProfileField::level;
                              level.status = ProfileSetupStatus::failed;
                              level.englishLevel = EnglishLevel::intermediate;
                              level.levelSaveFailed = true;
                              level.error = AppLocalizations::of()->profileSaveError();
                              return profileSetupPage(QStringLiteral("PROFILE SETUP - LEVEL STEP, SAVE FAILED"), level);
                          },
                          locale});
    }
    // No locale is given for this sheet and the next; the runner takes an empty one as "en".
    sheets.push_back({QStringLiteral("profile-setup-recording-en"), [] {
                          ProfilePresentation recording;
                          recording.composerMode = ProfileComposerMode::recording;
                          MicrophoneReading reading = MicrophoneReading::silent();
                          for (int i = 0; i < 20; ++i) {
                              // Repeatable levels that jump about like speech: i = 0, 1, 2, 3 give
                              // remainders 0, 7, 3, 10 and so levels 0.15, 0.71, 0.39, 0.95. Since
                              // 0.95 is the highest value, the later cut at 1.0 changes nothing
                              // with these factors. The product is already a double when it is
                              // divided, so no fraction is lost.
                              const double level = 0.15 + 0.8 * ((i * 7) % 11) / 10.0;
                              // withSample returns a new reading, which has to be assigned back
                              // for the samples to add up.
                              reading = reading.withSample(std::min(level, 1.0), std::min(level, 1.0));
                          }
                          recording.reading = reading;
                          return profileSetupPage(QStringLiteral("PROFILE SETUP - DICTATING"), recording);
                      }});
    sheets.push_back({QStringLiteral("profile-setup-processing-en"), [] {
                          ProfilePresentation processing;
                          processing.composerMode = ProfileComposerMode::processing;
                          // A loading translation also turns off canTranslate in profileSetupPage.
                          processing.translationLoading = true;
                          return profileSetupPage(QStringLiteral("PROFILE SETUP - TURNING SPEECH INTO TEXT, TRANSLATION LOADING"),
                                                  processing);
                      }});
    return sheets;
}

}  // namespace quorbel::gallery
