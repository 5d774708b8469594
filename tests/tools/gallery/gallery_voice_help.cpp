// The sheets of the voice help components: the download how-to folded and expanded, the hints
// under the list, the Basic-voice consent and the head of a step without a voice, in the
// interface language of the sheet.

#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

namespace quorbel::gallery {
namespace {

// The how-to's width inside the voice list (560 less the list's insets).
constexpr int calloutWidth = 534;

QWidget* calloutSheet() {
    auto* page = new Page(QStringLiteral("VOICE DOWNLOAD HOW-TO - EXPANDED WITH AND WITHOUT THE SETTINGS BUTTON, FOLDED"));
    page->caption(QStringLiteral("expanded, with the settings action"), 40, 48);
    page->place(new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = true, .onOpenSettings = [] {}}), 40, 70,
                calloutWidth);
    page->caption(QStringLiteral("folded"), 620, 48);
    auto* folded = page->place(new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = false}), 620, 70,
                               calloutWidth);
    const int next = folded->y() + folded->height() + 28;
    page->caption(QStringLiteral("expanded, without the settings action"), 620, next - 22);
    page->place(new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = true}), 620, next, calloutWidth);
    return page;
}

QWidget* consentSheet() {
    auto* page = new Page(QStringLiteral("VOICE HINTS, BASIC CONSENT, NO VOICE FOR THE ROLE"));
    page->caption(QStringLiteral("hints without and with the listen note (560 wide)"), 40, 48);
    page->place(new VoiceCatalogGuidanceHints(false), 40, 66);
    page->place(new VoiceCatalogGuidanceHints(true), 40, 140);
    page->caption(QStringLiteral("consent, unticked and ticked"), 40, 262);
    auto* unticked = page->place(new VoiceBasicConsent(QStringLiteral("Fred"), false, [] {}, [] {}), 40, 284, 560);
    auto* ticked = new VoiceBasicConsent(QStringLiteral("English (America), Female 3"), true, [] {}, [] {});
    page->place(ticked, 40, unticked->y() + unticked->height() + 20, 560);
    page->caption(QStringLiteral("consent on a narrow window (320)"), 40, ticked->y() + ticked->height() + 20);
    page->place(new VoiceBasicConsent(QStringLiteral("Daniel"), false, [] {}, [] {}), 40,
                ticked->y() + ticked->height() + 42, 320);
    page->caption(QStringLiteral("no female voice, English US"), 680, 48);
    page->place(new VoiceUnavailableIntro(TutorVoiceGender::female, EnglishDialect::us), 680, 60, 700);
    page->caption(QStringLiteral("no male voice, English UK"), 680, 500);
    page->place(new VoiceUnavailableIntro(TutorVoiceGender::male, EnglishDialect::uk), 680, 512, 700);
    return page;
}

}  // namespace

std::vector<Sheet> voiceHelpSheets() {
    std::vector<Sheet> sheets;
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru")}) {
        sheets.push_back({QStringLiteral("voice-help-callout-") + locale, calloutSheet, locale});
        sheets.push_back({QStringLiteral("voice-help-consent-") + locale, consentSheet, locale});
    }
    return sheets;
}

}  // namespace quorbel::gallery
