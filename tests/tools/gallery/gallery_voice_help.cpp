// The sheets of the voice help components: the download how-to folded and expanded, the hints
// under the list, the Basic-voice consent and the head of a step without a voice, in the
// interface language of the sheet.

#include "product/screens/onboarding/voice_catalog_list.h"
#include "product/screens/onboarding/voice_download_callout.h"
#include "product/screens/onboarding/voice_help_components.h"
#include "product/widgets/shared/commands/terminal_command_line.h"
#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace quorbel::gallery {
namespace {

// The how-to's width inside the voice list (560 less the list's insets).
constexpr int calloutWidth = 534;

// The left column shows the full how-to; the right one stacks the folded and the shorter expanded
// form, the lower placed from the real height of the upper.
QWidget* calloutSheet() {
    auto* page = new Page(QStringLiteral("VOICE INSTALL HOW-TO - EXPANDED WITH AND WITHOUT THE COMMAND AND CHECK AGAIN, FOLDED"));
    page->caption(QStringLiteral("expanded, with the command and Check again"), 40, 48);
    // The command and Check again appear because installCommand and onRecheck are given; the last
    // callout on this sheet leaves both out. The handler returns a future that is already
    // complete, so a check ends at once.
    page->place(new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = true, .installCommand = QStringLiteral("sudo apt install libflite1"), .onRecheck = [] { return makeReadyFuture(); }}), 40, 70,
                calloutWidth);
    page->caption(QStringLiteral("folded"), 620, 48);
    auto* folded = page->place(new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = false}), 620, 70,
                               calloutWidth);
    // Read after place(), when the folded callout has its final geometry. With its bottom at 120
    // the next callout starts at 148 and its caption at 126, 6 below the folded one, however tall
    // the text is in the sheet's language.
    const int next = folded->y() + folded->height() + 28;
    page->caption(QStringLiteral("expanded, without the command and Check again"), 620, next - 22);
    page->place(new VoiceDownloadCallout(VoiceDownloadCalloutInputs{.expanded = true}), 620, next, calloutWidth);
    return page;
}

// The left column holds the hints and the consent boxes, the right one the two intros for a
// missing voice. The consent boxes are chained by their measured heights, while the hints and
// intros have fixed positions that their content must fit.
QWidget* consentSheet() {
    auto* page = new Page(QStringLiteral("VOICE HINTS, BASIC CONSENT, NO VOICE FOR THE ROLE"));
    page->caption(QStringLiteral("hints without and with the listen note (560 wide)"), 40, 48);
    page->place(new VoiceCatalogGuidanceHints(false), 40, 66);
    // Fixed at 140, which leaves the hints above, placed at 66, 74 of height before the two would
    // overlap.
    page->place(new VoiceCatalogGuidanceHints(true), 40, 140);
    page->caption(QStringLiteral("consent, unticked and ticked"), 40, 262);
    auto* unticked = page->place(new VoiceBasicConsent(QStringLiteral("Fred"), false, [] {}, [] {}), 40, 284, 560);
    auto* ticked = new VoiceBasicConsent(QStringLiteral("English (America), Female 3"), true, [] {}, [] {});
    // Consent text wraps differently in each language, so each box is placed from the bottom of
    // the one before. If the unticked box is 120 high it ends at 404 and this one starts at 424;
    // if this one is also 120 high, the next caption goes to 564 and the narrow box to 586.
    page->place(ticked, 40, unticked->y() + unticked->height() + 20, 560);
    page->caption(QStringLiteral("consent on a narrow window (320)"), 40, ticked->y() + ticked->height() + 20);
    page->place(new VoiceBasicConsent(QStringLiteral("Daniel"), false, [] {}, [] {}), 40,
                ticked->y() + ticked->height() + 42, 320);
    page->caption(QStringLiteral("no female voice, English US"), 680, 48);
    page->place(new VoiceUnavailableIntro(TutorVoiceGender::female, EnglishDialect::us), 680, 60, 700);
    page->caption(QStringLiteral("no male voice, English UK"), 680, 500);
    // The intro above starts at 60 and its neighbour's caption is at 500, so it has 440 to fit in.
    page->place(new VoiceUnavailableIntro(TutorVoiceGender::male, EnglishDialect::uk), 680, 512, 700);
    return page;
}

// Seven female voices over four locales, with the US ones not in order of quality. Two are both
// named Karen and differ by id and locale alone. catalogueSheet() selects and plays voices by id,
// so an id changed here has to be changed there as well.
std::vector<SystemVoice> sampleVoices() {
    const auto female = TutorVoiceGender::female;
    return {SystemVoice(QStringLiteral("espeak-ng:en-us+f3"), QStringLiteral("English (America), Female 3"),
                        QStringLiteral("en-US"), female, VoiceQuality::basic),
            SystemVoice(QStringLiteral("espeak-ng:en-us+f1"), QStringLiteral("English (America), Female 1"),
                        QStringLiteral("en-US"), female, VoiceQuality::basic),
            SystemVoice(QStringLiteral("ava-premium"), QStringLiteral("Ava (Premium)"), QStringLiteral("en-US"), female,
                        VoiceQuality::premium),
            SystemVoice(QStringLiteral("ava-enhanced"), QStringLiteral("Ava (Enhanced)"), QStringLiteral("en-US"), female,
                        VoiceQuality::enhanced),
            SystemVoice(QStringLiteral("espeak-ng:en-gb+f2"), QStringLiteral("English (Great Britain), Female 2"),
                        QStringLiteral("en-GB"), female, VoiceQuality::basic),
            SystemVoice(QStringLiteral("karen-au"), QStringLiteral("Karen"), QStringLiteral("en-AU"), female,
                        VoiceQuality::basic),
            SystemVoice(QStringLiteral("karen-ie"), QStringLiteral("Karen"), QStringLiteral("en-IE"), female,
                        VoiceQuality::basic)};
}

// The better voices of this system left to install, for a US female step.
VoiceDownloadGroup sampleDownloads() { return voicesToDownload(EnglishDialect::us, TutorVoiceGender::female, {}); }

QWidget* catalogueSheet() {
    auto* page = new Page(QStringLiteral("VOICE LIST 560 x 338 - ROWS, SELECTED AND PLAYING, LOCALE GROUPS, VOICES TO DOWNLOAD"));
    // The lists get a pointer to this map and live on after the function returns, so it must not
    // be a local. It is shared by the four lists here and by the sheets of all three locales.
    static QHash<QString, QString> keys;
    page->caption(QStringLiteral("a Basic voice selected, Ava (Premium) playing"), 40, 48);
    // Selection and playback are separate ids, so one row can be selected while another plays;
    // both must match an id from sampleVoices().
    page->place(new VoiceCatalogList({.voices = sampleVoices(),
                                      .selectedVoiceId = QStringLiteral("espeak-ng:en-us+f3"),
                                      .previewingVoiceId = QStringLiteral("ava-premium"),
                                      .voiceKeys = &keys}),
                40, 70);
    page->caption(QStringLiteral("scrolled to the voices to download"), 680, 48);
    auto* scrolled = page->place(new VoiceCatalogList({.voices = sampleVoices(),
                                                       .selectedVoiceId = QStringLiteral("ava-enhanced"),
                                                       .voiceKeys = &keys,
                                                       .downloadGroup = sampleDownloads()}),
                                 680, 70);
    // Once laid out, at the foot of the list.
    QTimer::singleShot(0, scrolled, [scrolled] {
        // The list is the timer's context object, so Qt drops the call if the list is deleted
        // first. The maximum is read here rather than when the page is built, since it is not
        // final until layout. The event loop must run once before the sheet shows the foot of the
        // list.
        QScrollBar* bar = scrolled->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
    page->caption(QStringLiteral("the how-to expanded, with the command and Check again"), 40, 448);
    // No command is passed here, unlike in calloutSheet(); the list gets the download group and
    // the recheck handler, with the how-to already open.
    page->place(new VoiceCatalogList({.voices = sampleVoices(), .voiceKeys = &keys, .downloadExpanded = true,
                                      .downloadGroup = sampleDownloads(), .onRecheck = [] { return makeReadyFuture(); }}),
                40, 470);
    page->caption(QStringLiteral("no voices, with the hints under the box"), 680, 448);
    page->place(new VoiceCatalogList({.voices = {}, .voiceKeys = &keys, .showGuidanceHints = true}), 680, 470);
    return page;
}

QWidget* unusableSheet() {
    auto* page = new Page(QStringLiteral("VOICES THAT CANNOT BE USED - THE ENGINE, THE REINSTALL COMMAND"));
    page->caption(QStringLiteral("espeak-ng"), 40, 48);
    // The result is dereferenced directly, so the id has to be one for which voiceEngineOf() finds
    // an engine.
    page->place(new VoiceUnusableIntro(*voiceEngineOf(QStringLiteral("espeak-ng:en-us"))), 40, 60, 700);
    page->caption(QStringLiteral("one Flite voice damaged, the others listed, without typed practice"), 40, 500);
    const SystemVoice rms(QStringLiteral("flite:cmu_us_rms"), QStringLiteral("Flite RMS"), QStringLiteral("en-US"),
                          TutorVoiceGender::male, VoiceQuality::enhanced);
    // The engine is derived from the same voice that is passed in the list, so the two cannot
    // disagree. The closing false is what leaves out typed practice.
    page->place(new VoiceUnusableIntro(*voiceEngineOf(rms.id()), {rms}, false), 40, 512, 700);
    page->caption(QStringLiteral("a command with its copy button"), 800, 48);
    page->place(new TerminalCommandLine(QStringLiteral("sudo apt install libflite1"), QStringLiteral("voice-install-command")),
                800, 70);
    return page;
}

}  // namespace

// Four sheets for each of three locales, twelve in all, with names such as
// "voice-help-consent-ru". The builders are run later, so the interface texts are those of the
// locale active at that time.
std::vector<Sheet> voiceHelpSheets() {
    std::vector<Sheet> sheets;
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru")}) {
        sheets.push_back({QStringLiteral("voice-help-callout-") + locale, calloutSheet, locale});
        sheets.push_back({QStringLiteral("voice-help-consent-") + locale, consentSheet, locale});
        sheets.push_back({QStringLiteral("voice-help-catalogue-") + locale, catalogueSheet, locale});
        sheets.push_back({QStringLiteral("voice-help-unusable-") + locale, unusableSheet, locale});
    }
    return sheets;
}

}  // namespace quorbel::gallery
