// The sheets of the onboarding wizard: one full screen per panel kind, and the permission recovery
// page, in the interface language of the sheet.

#include "product/screens/onboarding/onboarding_presentation_view.h"
#include "tests/product/screens/onboarding_presentation_samples.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include <QHash>

namespace quorbel::gallery {
namespace {

// One hash for the whole process, handed by address to each wizard page. Being static, it stays
// valid however long a view holds the pointer.
QHash<QString, QString>& noRowKeys() {
    static QHash<QString, QString> keys;
    return keys;
}

// Builds the samples for the dialect and makes a view of the first one with the given name. The
// name must match a sample exactly: with no match the result is null, and the gallery's runner
// dereferences what a builder returns.
QWidget* wizardPage(const QString& sample, EnglishDialect dialect, bool voiceChangeOnly) {
    for (auto& entry : test::onboardingPresentationSamples(dialect)) {
        if (entry.name == sample) {
            // Set before the view is made, because the view receives the state in its constructor.
            entry.state.voiceChangeOnly = voiceChangeOnly;
            auto* view = new OnboardingPresentationView(entry.state, [] {}, OnboardingPresentationActions{}, nullptr,
                                                        &noRowKeys());
            view->setFixedSize(1440, 1004);
            return view;
        }
    }
    return nullptr;
}

}  // namespace

// Gives 26 sheets: 12 samples and one recovery page for each of two locales. The views are not
// made here but in the lambdas, which run when the runner builds a sheet, after it has installed
// that sheet's locale.
std::vector<Sheet> onboardingWizardSheets() {
    const QStringList samples{QStringLiteral("mic-intro"),        QStringLiteral("mic-active-quiet"),
                              QStringLiteral("mic-success"),      QStringLiteral("mic-no-signal"),
                              QStringLiteral("speech-intro"),     QStringLiteral("speech-active"),
                              QStringLiteral("speech-success"),   QStringLiteral("speech-mismatch"),
                              QStringLiteral("speech-language-missing"), QStringLiteral("voice-loading"),
                              QStringLiteral("voice-missing"),    QStringLiteral("summary")};
    std::vector<Sheet> sheets;
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("hi")}) {
        for (const QString& sample : samples) {
            // The UK dialect on the Hindi sheets, so both dialects' texts are shown.
            const EnglishDialect dialect = locale == QStringLiteral("en") ? EnglishDialect::us : EnglishDialect::uk;
            sheets.push_back({QStringLiteral("onboarding-") + sample + QLatin1Char('-') + locale,
                              [sample, dialect] { return wizardPage(sample, dialect, false); }, locale});
        }
        sheets.push_back({QStringLiteral("onboarding-permission-recovery-") + locale,
                          [locale] {
                              auto* view = new OnboardingPermissionRecoveryView(
                                  PermissionInterruption::speechRecognition,
                                  locale == QStringLiteral("en") ? EnglishDialect::us : EnglishDialect::uk, [] {}, [] {});
                              view->setFixedSize(1440, 1004);
                              return view;
                          },
                          locale});
    }
    return sheets;
}

}  // namespace quorbel::gallery
