// The structural checker over the catalogue data: every locale passes today, well-formed
// translations pass, and each rule catches the fault it exists for.

#include "tests/product/l10n/catalogue_test_files.h"
#include "tools/l10n_generator/catalogue_checker.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace quorbel::l10n_tool {
namespace {

using test::CatalogueFiles;
using test::realCatalogueFiles;
using test::TextChange;
using test::withTexts;

// Runs a set of catalogue files through the loader and then the checker, and flattens everything
// they report into one string, one finding per line: load errors first, then the checker's issues
// in the order it returns them. An empty result means that neither stage had anything to report,
// which is what the passing tests assert. The rule tests search the same string for a fragment, so
// both kinds of test depend on nothing being dropped here.
std::string issuesOf(const CatalogueFiles& files) {
    // The load result is kept whole because both halves are needed below: its errors are reported,
    // and its catalogue is what the checker reads.
    const CatalogueLoad load = loadCatalogueFiles(files);
    std::string text;
    // Load errors have to be part of the result. Without them, a catalogue that failed to load,
    // and so left the checker little to look at, could come back as an empty string and count as a
    // pass.
    for (const std::string& error : load.errors) {
        // The prefix tells a load error from a rule's issue in a failure message. It stands before
        // the error text, so a fragment looked up with find() still matches if the loader is the
        // stage that reports it.
        text += "load: " + error + "\n";
    }
    // The checker runs even when loading reported errors, so one failing run shows the findings of
    // both stages instead of stopping at the first.
    for (const CheckIssue& issue : checkCatalogue(load.catalogue)) {
        // Each issue closes with a line break, so a fragment without a line break can match only
        // within a single issue and not across two neighbouring ones.
        text += issue.text() + "\n";
    }
    // Returned as text rather than as a count or a flag, so that a failed expectation can print
    // exactly what was found.
    return text;
}

// Translations written the way the product's typography asks for them.
const std::vector<TextChange> kWellFormed{
    {"de", "commonRetry", "Erneut versuchen"},
    {"de", "onboardingMicrophoneBusyBody",
     "Eine andere App verwendet das Mikrofon.\nSchließe die App, die aufnimmt oder telefoniert, und wähle dann „Erneut versuchen“."},
    {"de", "onboardingSpeechBusyBody", "Warte einen Moment und wähle dann „Erneut versuchen“."},
    {"de", "conversationSpeechConflictError",
     "Die Spracherkennung wird bereits verwendet. Warte einen Moment und wähle dann „Erneut versuchen“."},
    {"de", "speechMismatchRetryAction", "Erneut versuchen"},
    {"de", "stepperMicrophone", "Mikrofon"},
    {"de", "onboardingMicrophoneEyebrow", "MIKROFON"},
    {"de", "onboardingSummaryMicrophoneLabel", "Mikrofon"},
    {"de", "onboardingSpeechIntroKicker", "{dialect, select, us{SPRACHERKENNUNG - ENGLISH US} other{SPRACHERKENNUNG - ENGLISH UK}}"},
    {"de", "onboardingSpeechCheckContinueAction",
     "{dialect, select, us{Spracherkennung prüfen - English US} other{Spracherkennung prüfen - English UK}}"},
    {"de", "onboardingStoppingLabel", "Wird beendet …"},
    {"de", "speechMismatchRecognizedLabel", "Erkannt:"},
    {"de", "onboardingSpeechRecognizedDetail", "Erkannt: {text}"},
    {"de", "onboardingSpeechRecognizedQuoted", "Erkannt: „{text}“"},
    {"de", "conversationCharacterCounter", "{max, plural, one{{count} / {max} Zeichen} other{{count} / {max} Zeichen}}"},
    {"de", "dailyRemainingText",
     "{kind, select, exhausted{Heute übrig: 0 Min.} lessThanMinute{Heute übrig: weniger als 1 Min.} minutes{Heute übrig: {minutes} Min.} "
     "hours{Heute übrig: {hours} Std.} hoursAndMinutes{Heute übrig: {hours} Std. {minutes} Min.} other{Heute übrig: {hours} Std. {minutes} Min.}}"},
    {"de", "gateHeading",
     "{dialect, select, us{English US braucht noch {count, plural, zero{eine Sache} one{eine Sache} other{ein paar Dinge}}} "
     "other{English UK braucht noch {count, plural, zero{eine Sache} one{eine Sache} other{ein paar Dinge}}}}"},
    {"de", "voiceQualityName", "{quality, select, premium{Premium} enhanced{Erweitert} other{Einfach}}"},
    {"de", "voiceQualityAccessibility",
     "{quality, select, premium{Sprachqualität: Premium} enhanced{Sprachqualität: Erweitert} other{Sprachqualität: Einfach}}"},
    {"de", "welcomeHeadline", "Lerne eine Sprache <em>einfach durch Sprechen</em>"},
    {"de", "commonCheckedState", "ausgewählt"},
    {"de", "profileLevelLegendBeginner", "{level}\u00A0\u2013 kurze Sätze, einfache Wörter und mehr Hinweise."},
    {"de", "startupFailure", "Die App konnte nicht starten: {error}"},
    {"de", "dialectSelectionKicker", "ERSTER SCHRITT"},
    {"de", "tutorCardStartAction", "Gespräch beginnen"},
    {"de", "welcomeStartAction", "Gespräch beginnen"},
    {"de", "audioLevelMeterAccessibility", "Mikrofonpegel: {count, plural, one{{count} Messwert} other{{count} Messwerte}}"},
    {"de", "onboardingDictationAddBody",
     "{dialect, select, us{Sprache wird auf diesem Computer mit dem installierten englischen Modell (Paket pocketsphinx-en-us) erkannt.\nInstalliere es mit der Paketverwaltung deines Systems oder installiere es neu und prüfe dann erneut.} "
     "other{Sprache wird auf diesem Computer mit dem installierten englischen Modell (Paket pocketsphinx-en-us) erkannt, das auch für English UK dient.\nInstalliere es mit der Paketverwaltung deines Systems oder installiere es neu und prüfe dann erneut.}}"},
    {"de", "profileAnswerPlaceholder", "Antworte auf Englisch, z. B. „My name is Lukas“ …"},
    {"de", "onboardingMicrophonePermissionBody",
     "Quorbel braucht Zugriff auf das Mikrofon, um zu hören, was du sagst.\nErlaube ihn in den Datenschutzeinstellungen deiner Arbeitsumgebung unter „Mikrofon“."},
    {"fr", "commonRetry", "Réessayer"},
    {"fr", "speechMismatchRetryAction", "Réessayer"},
    {"fr", "conversationSpeechConflictError",
     "La reconnaissance vocale est déjà utilisée. Patientez un instant, puis choisissez «\u00A0Réessayer\u00A0»."},
    {"fr", "startupFailure", "L’application n’a pas pu démarrer\u00A0: {error}"},
    {"fr", "conversationFinishConfirmTitle", "Voulez-vous terminer la conversation en cours\u00A0?"},
    {"fr", "dailyRemainingText",
     "{kind, select, exhausted{Restant aujourd’hui\u00A0: 0\u00A0min} lessThanMinute{Restant aujourd’hui\u00A0: moins de 1\u00A0min} "
     "minutes{Restant aujourd’hui\u00A0: {minutes}\u00A0min} hours{Restant aujourd’hui\u00A0: {hours}\u00A0h} "
     "hoursAndMinutes{Restant aujourd’hui\u00A0: {hours}\u00A0h {minutes}\u00A0min} other{Restant aujourd’hui\u00A0: {hours}\u00A0h {minutes}\u00A0min}}"},
    {"ja", "startupFailure", "アプリを起動できませんでした：{error}"},
    {"ja", "speechMismatchExpectedLabel", "期待される文："},
    {"ja", "speechMismatchExpectedLine", "期待される文：{text}"},
    {"ja", "tutorCardContinueAccessibility", "{name}、会話を続ける"},
    {"ja", "voiceBasicConsentText", "は基本音声です。"},
    {"zh", "voiceBasicConsentText", "是基础语音。"},
    {"zh_Hant", "startupLoadingData", "正在載入App資料⋯"},
    {"el", "stepperMicrophone", "Μικρόφωνο"},
    {"el", "onboardingMicrophoneEyebrow", "ΜΙΚΡΟΦΩΝΟ"},
    {"el", "onboardingSummaryMicrophoneLabel", "Μικρόφωνο"},
    {"tr", "stepperMicrophone", "Mikrofon"},
    {"tr", "onboardingMicrophoneEyebrow", "MİKROFON"},
    {"tr", "onboardingSummaryMicrophoneLabel", "Mikrofon"},
    {"pl", "speechMismatchRecognizedLabel", "Rozpoznano:"},
    {"pl", "onboardingSpeechRecognizedDetail", "Rozpoznano: {text}"},
    {"pl", "onboardingSpeechRecognizedQuoted", "Rozpoznano: „{text}”"},
    {"pt_PT", "commonRetry", "Tentar de novo"},
    {"pt_PT", "speechMismatchRetryAction", "Tentar de novo"},
    {"pt_PT", "onboardingSpeechBusyBody", "Aguarde um momento e escolha «Tentar de novo»."},
    {"pt_PT", "onboardingMicrophoneBusyBody", "Outra app está a usar o microfone.\nFeche-a e escolha «Tentar de novo»."},
    {"pt_PT", "conversationSpeechConflictError", "O reconhecimento de voz já está a ser utilizado. Escolha «Tentar de novo»."},
};

// The baseline for the other tests here. They all start from these same files, so an issue already
// present in the data would also turn up in the two tests that apply well-formed texts, and it
// could satisfy a rule test whose own change had raised nothing. When this test fails, look at it
// before the others.
TEST(CatalogueCheckerTest, EveryLocaleOfTheDataPasses) {
    const std::string issues = issuesOf(realCatalogueFiles());
    // The issues are streamed into the assertion, so they are printed only on failure, one per
    // line.
    EXPECT_TRUE(issues.empty()) << issues;
}

// Guards against rules that are too strict. All of kWellFormed goes in at once because many of its
// texts depend on each other: the German commonRetry \"Erneut versuchen\" is quoted in three other
// messages and repeated as speechMismatchRetryAction, and \"Erkannt:\" is the start of both
// onboardingSpeechRecognizedDetail and onboardingSpeechRecognizedQuoted. Whoever rewords one of
// these has to reword its partners in the same list, or this test reports the mismatch.
TEST(CatalogueCheckerTest, WellFormedTranslationsPass) {
    // The list replaces only the texts it names. The rest of each locale stays as it is in the
    // data, so the new texts are also checked against the existing ones.
    const std::string issues = issuesOf(withTexts(realCatalogueFiles(), kWellFormed));
    EXPECT_TRUE(issues.empty()) << issues;
}

// A clause is set off with the locale's own dash, written as that language writes it; a range of
// digits keeps its unspaced en dash. The locales whose dash is the English text's spaced
// hyphen-minus keep it, and every locale keeps it before an English variant name. The level
// legends, the continue label and the set-up summary set their parts off with the locale's dash.
const std::vector<TextChange> kOwnDashes{
    {"de", "recordingHint", "Sprich jetzt \u2013 drücke {key}, wenn du fertig bist."},
    {"de", "onboardingMicrophoneQuietHint", "Die Aufnahme ist zu leise\u00A0\u2013 sprich etwas lauter"},
    {"fr", "recordingHint", "Parlez maintenant\u00A0\u2014 appuyez sur {key} quand vous avez terminé."},
    {"ru", "recordingHint", "Говорите\u00A0\u2014 нажмите {key}, когда закончите."},
    {"pl", "welcomeSubtitle", "Quorbel uczy przez naturalne rozmowy z osobistym tutorem\u00A0\u2013\nbez lekcji, bez testów, bez presji."},
    {"es", "tutorPerspectiveImogenAshcombe",
     "Escucha dos voces en tu decisión \u2014el sueño y la razón\u2014 y te ayuda a unirlas en lugar de elegir."},
    {"es", "tutorPerspectiveClaraWhitcombe",
     "Con ironía y calidez, muestra lo que la gente dice y lo que piensa \u2014y en qué te engañas\u2014."},
    {"ko", "onboardingMicrophoneQuietHint", "녹음 소리가 너무 작습니다 - 조금 더 크게 말해 보세요"},
    {"tr", "profileLevelLegendBeginner", "{level} - kısa cümleler, basit kelimeler ve daha fazla ipucu."},
    {"ru", "tutorCardContinueAccessibility", "{name}\u00A0\u2014 продолжить разговор"},
    {"fr", "onboardingSummaryDescription",
     "Vérifiez les éléments ci-dessous\u00A0\u2013 tout est prêt pour votre première conversation vocale."},
    {"es", "profileLevelLegendAdvanced", "{level}: lenguaje complejo, opiniones, argumentos y matices."},
    {"de", "onboardingSpeechListeningKicker",
     "{dialect, select, us{ICH HÖRE ZU - ENGLISH US} other{ICH HÖRE ZU - ENGLISH UK}}"},
    {"pl", "onboardingSpeechPromptPhrase", "\u201E{phrase}\u201D"},
    {"cs", "conversationMessageTooLongError", "Zpráva je příliš dlouhá, napiš nejvýš 2\u20133 odstavce"},
    {"id", "tutorPerspectiveImogenAshcombe",
     "Mendengar dua suara dalam keputusan Anda\u2014mimpi dan nalar\u2014dan membantu Anda menyatukannya, bukan memilih."},
    {"zh", "recordingHint", "现在请说\u2014\u2014说完后按{key}。"},
    {"ja", "recordingHint", "話してください\u2015\u2015終わったら{key}を押してください。"},
    {"zh_Hant", "tutorPerspectiveImogenAshcombe", "聽見你決定中的兩種聲音\u2014\u2014夢想與理性\u2014\u2014並幫你把兩者結合起來，而不是二選一。"},
};

// Shows what the dash rules must let through; the faults are in ruleCases(). Running text is
// treated more loosely than separators: the German recordingHint passes with an ordinary space
// before its en dash and onboardingMicrophoneQuietHint with a no-break space, while a rule case
// rejects the ordinary space in the German profileLevelLegendBeginner. Likewise the French
// recordingHint may use an em dash, although the French summary joins its parts with an en dash.
TEST(CatalogueCheckerTest, EachLocaleMayUseItsOwnDash) {
    // Applied to the real files and not on top of kWellFormed, so the two lists may give different
    // texts for the same message without affecting each other.
    const std::string issues = issuesOf(withTexts(realCatalogueFiles(), kOwnDashes));
    EXPECT_TRUE(issues.empty()) << issues;
}

// One fault and the issue it must raise. Each case checks the whole catalogue once, so each runs as
// a test of its own: together they take longer than one test may.
struct RuleCase {
    // All changes of a case are applied together before the one check. Several are needed when a
    // rule compares texts: the advertisementLabel case sets cs to \"REKLAMA\" and pl to
    // \"REKLAMY\", so that the difference comes from the case and not from whatever the data
    // holds. A nullptr text takes the message out of the locale, as in the case where
    // onboardingSpeechBusyBody quotes a commonRetry that is not given.
    std::vector<TextChange> changes;
    // A fragment of the issue, compared character by character. Where it begins with a file name
    // such as app_de.arb, the issue must come from that locale; without one, any locale's issue
    // matches. The checker spells a no-break space out as <U+00A0> in its messages, so the
    // fragment holds those visible characters, whereas dashes appear as themselves. It must not be
    // null, because find() reads it as a C string.
    const char* expected;
};

// Cases come in groups by rule, and some rules need more than one locale to be covered. Capital
// forms follow the language: Greek loses its accent, so \"Μικρόφωνο\" becomes \"ΜΙΚΡΟΦΩΝΟ\", and
// Turkish turns i into İ, so \"Mikrofon\" becomes \"MİKROFON\"; a plain upper-casing is the fault
// in both cases. Plural cases can be too few or too many: Polish needs few, many, one and other,
// while Japanese takes other alone.
const std::vector<RuleCase>& ruleCases() {
    // Several expected texts are derived from another part of the same change. With \"Heute:
    // {minutes} Min.\" as the minutes case, putting in 0 gives \"Heute: 0 Min.\", so \"Heute:
    // nichts\" is the fault. With \"Stimmen für {group}\" as the other case, enUS must read
    // \"Stimmen für English US\". With \"Aktuell: {mode}\" and the unknown value \"noch
    // unbekannt\", the other case must end in \"Aktuell: noch unbekannt\". Changing one of the
    // source texts means working out the expected text again.
    static const std::vector<RuleCase> cases{
        {{{"de", "onboardingSpeechPromptPhrase", "“{phrase}”"}}, "app_de.arb: onboardingSpeechPromptPhrase must be the phrase between"},
        {{{"de", "commonRetry", "«Nochmal»"}}, "app_de.arb: commonRetry uses the quotation mark «"},
        {{{"fr", "startupFailure", "L’application n’a pas pu démarrer: {error}"}},
         "app_fr.arb: startupFailure needs a no-break space (U+00A0) before \":\""},
        {{{"fr", "commonRetry", "Ré'essayer"}}, "app_fr.arb: commonRetry uses the straight apostrophe"},
        {{{"zh_Hant", "startupLoadingData", "正在載入App資料…"}}, "app_zh_Hant.arb: startupLoadingData uses …; Traditional Chinese"},
        {{{"zh_Hant", "startupLoadingData", "正在載入App資料"}}, "app_zh_Hant.arb: startupLoadingData must end with the ellipsis ⋯"},
        {{{"de", "startupLoadingData", "App-Daten werden geladen…"}}, "app_de.arb: startupLoadingData needs a space before the ellipsis"},
        {{{"it", "startupLoadingData", "Caricamento dei dati …"}}, "app_it.arb: startupLoadingData has a space before the ellipsis"},
        {{{"de", "startupApplicationStarting", "Wird gestartet ..."}}, "writes an ellipsis as three full stops"},
        {{{"de", "voiceSourceNote", "Eine Zeile ohne Umbruch."}}, "app_de.arb: voiceSourceNote has 0 line breaks where it must have 1"},
        {{{"fr", "onboardingMicrophoneIntroBody", "Une\nphrase."}}, "app_fr.arb: onboardingMicrophoneIntroBody has 1 line breaks where it must have 0"},
        {{{"de", "commonRetry", "Erneut versuchen"}, {"de", "onboardingMicrophoneBusyBody", "Eine andere App.\nWähle „Nochmal“."}},
         "onboardingMicrophoneBusyBody must quote this locale's commonRetry as \"„Erneut versuchen“\""},
        {{{"de", "commonRetry", nullptr}, {"de", "onboardingSpeechBusyBody", "Warte und wähle „Erneut versuchen“."}},
         "onboardingSpeechBusyBody quotes commonRetry, which this locale does not give yet"},
        {{{"pt_PT", "onboardingElapsedSeconds", "{seconds}s"}}, "app_pt_PT.arb: onboardingElapsedSeconds is taken unchanged from the pt catalogue"},
        {{{"zh_Hant", "appWordmark", "QUORBEL"}}, "app_zh_Hant.arb: appWordmark is taken unchanged from the zh catalogue"},
        {{{"pl", "conversationCharacterCounter", "{max, plural, one{{count} / {max} znak} other{{count} / {max} znaków}}"}},
         "conversationCharacterCounter gives the plural cases one, other; this locale gives few, many, one, other"},
        {{{"ja", "dailyLowTimeAnnouncement", "{minutes, plural, one{残り{minutes}分} other{残り{minutes}分}}"}},
         "app_ja.arb: dailyLowTimeAnnouncement gives the plural cases one, other; this locale gives other"},
        {{{"el", "stepperMicrophone", "Μικρόφωνο"}, {"el", "onboardingMicrophoneEyebrow", "ΜΙΚΡΌΦΩΝΟ"}},
         "app_el.arb: onboardingMicrophoneEyebrow must be the capital form of stepperMicrophone, \"ΜΙΚΡΟΦΩΝΟ\""},
        {{{"tr", "stepperMicrophone", "Mikrofon"}, {"tr", "onboardingMicrophoneEyebrow", "MIKROFON"}},
         "app_tr.arb: onboardingMicrophoneEyebrow must be the capital form of stepperMicrophone, \"MİKROFON\""},
        {{{"de", "tutorCardStartAction", nullptr}, {"de", "welcomeStartAction", "Los geht's"}},
         "app_de.arb: welcomeStartAction is given while tutorCardStartAction"},
        {{{"de", "onboardingSummaryTitle",
           "{dialect, select, us{Einrichtung abgeschlossen - Englisch US} other{Einrichtung abgeschlossen - English UK}}"}},
         "app_de.arb: onboardingSummaryTitle must name \"English US\" in English"},
        {{{"fr", "dailyRemainingText",
           "{kind, select, exhausted{Restant\u00A0: 0 min} lessThanMinute{Restant\u00A0: moins de 1\u00A0min} minutes{Restant\u00A0: {minutes} min} "
           "hours{Restant\u00A0: {hours}\u00A0h} hoursAndMinutes{Restant\u00A0: {hours}\u00A0h {minutes}\u00A0min} "
           "other{Restant\u00A0: {hours}\u00A0h {minutes}\u00A0min}}"}},
         "app_fr.arb: dailyRemainingText needs a no-break space between {minutes} and its unit"},
        {{{"de", "dailyRemainingText",
           "{kind, select, exhausted{Heute: nichts} lessThanMinute{Heute: < 1 Min.} minutes{Heute: {minutes} Min.} hours{Heute: {hours} Std.} "
           "hoursAndMinutes{Heute: {hours} Std. {minutes} Min.} other{Heute: {hours} Std. {minutes} Min.}}"}},
         "dailyRemainingText case exhausted must be the minutes text for 0: \"Heute: 0 Min.\""},
        {{{"de", "conversationModeName",
           "{goal, select, vent{Dampf ablassen} learn{Lernen} sortThoughts{Gedanken ordnen} decide{Entscheiden} chat{Plaudern} other{Reden}}"}},
         "conversationModeName case other must be the chat text"},
        {{{"ja", "tutorCardContinueAccessibility", "{name} - 会話を続ける"}}, "app_ja.arb: tutorCardContinueAccessibility must be the name, \"、\""},
        {{{"de", "voiceGroupHeading",
           "{group, select, enUS{Stimmen: English US} enGB{Stimmen für English UK} enAU{Stimmen für English Australia} "
           "enIE{Stimmen für English Ireland} enIN{Stimmen für English India} enZA{Stimmen für English South Africa} "
           "enScotland{Stimmen für English Scotland} other{Stimmen für {group}}}"}},
         "voiceGroupHeading case enUS must be \"Stimmen für English US\""},
        {{{"de", "appWordmark", "Quorbel"}}, "app_de.arb: appWordmark must be written in capitals"},
        {{{"de", "conversationTrainingTaskKicker", "Satz üben"}}, "app_de.arb: conversationTrainingTaskKicker must be written in capitals"},
        {{{"ja", "dailyRemainingText",
           "{kind, select, exhausted{本日の残り: 0分} lessThanMinute{本日の残り: 1分未満} minutes{本日の残り: {minutes}分} "
           "hours{本日の残り: {hours}時間} hoursAndMinutes{本日の残り: {hours}時間{minutes}分} other{本日の残り: {hours}時間{minutes}分}}"}},
         "app_ja.arb: dailyRemainingText uses the full-width colon"},
        {{{"de", "commonCheckedState", "Ausgewählt"}}, "app_de.arb: commonCheckedState must begin with a small letter"},
        {{{"pl", "speechMismatchRecognizedLabel", "Rozpoznano:"}, {"pl", "onboardingSpeechRecognizedDetail", "Rozpoznano: {text}"},
          {"pl", "onboardingSpeechRecognizedQuoted", "Rozpoznano: \"{text}\""}},
         "app_pl.arb: onboardingSpeechRecognizedQuoted must be \"Rozpoznano: „{text}”\""},
        {{{"de", "speechMismatchRecognizedLabel", "Erkannt:"}, {"de", "onboardingSpeechRecognizedDetail", "Gehört: {text}"}},
         "app_de.arb: onboardingSpeechRecognizedDetail must be speechMismatchRecognizedLabel followed by the text"},
        {{{"ko", "voiceDownloadCalloutTitleCollapsed", "더 좋은 음성 설치"}, {"ko", "voiceDownloadCalloutTitleExpanded", "더 좋은 음성 설치"}},
         "app_ko.arb: voiceDownloadCalloutTitleExpanded must differ from voiceDownloadCalloutTitleCollapsed"},
        {{{"cs", "advertisementLabel", "REKLAMA"}, {"pl", "advertisementLabel", "REKLAMY"}},
         "app_pl.arb: advertisementLabel must be the same text as in cs"},
        {{{"de", "gateHeading",
           "{dialect, select, us{English US braucht noch {count, plural, zero{nichts} one{eine Sache} other{ein paar Dinge}}} "
           "other{English UK braucht noch {count, plural, zero{eine Sache} one{eine Sache} other{ein paar Dinge}}}}"}},
         "gateHeading case us: the zero and one texts must be the same one-item phrase"},
        {{{"de", "welcomeHeadline", "Lerne eine Sprache einfach durch Sprechen"}}, "app_de.arb: welcomeHeadline must hold exactly one"},
        {{{"hi", "welcomeHeadline", "भाषा सीखें <em>बस बात करके</em>"}}, "app_hi.arb: welcomeHeadline begins with the emphasised part"},
        {{{"de", "onboardingMicrophonePermissionBody", "Quorbel braucht das Mikrofon.\nErlaube es in den macOS-Einstellungen."}},
         "app_de.arb: onboardingMicrophonePermissionBody names another operating system or its places (\"macOS\")"},
        {{{"en", "voiceSourceNote", "The list shows the voices installed on this Mac."}},
         "app_en.arb: voiceSourceNote names another operating system or its places (\"Mac\")"},
        {{{"hu", "voiceDownloadGroupHeading", "Nincs telepítve a Macen"}}, "app_hu.arb: voiceDownloadGroupHeading names another operating system"},
        {{{"tr", "voiceDownloadGroupHeading", "Mac'inizde yüklü değil"}}, "app_tr.arb: voiceDownloadGroupHeading names another operating system"},
        {{{"fr", "voiceDownloadStep1Caption", "Ouvrez Réglages Système dans le Finder."}}, "voiceDownloadStep1Caption names another operating system or its places (\"Finder\")"},
        {{{"en", "voiceDownloadStep1Caption", "Open System Settings."}}, "names another operating system or its places (\"System Settings\")"},
        {{{"en", "voiceDownloadStep1Caption", "Open the Control Panel in Windows."}}, "names another operating system or its places (\"Windows\")"},
        {{{"de", "speechMismatchRetryAction", "Nochmal"}, {"de", "commonRetry", "Erneut versuchen"}},
         "speechMismatchRetryAction must be this locale's commonRetry text"},
        {{{"de", "recordingHint", "{key} zum Beenden"}}, "recordingHint must place the key exactly once, with text before and after it"},
        {{{"de", "voiceBasicConsentText", "ist eine einfache Stimme."}}, "voiceBasicConsentText must begin with a space"},
        {{{"zh", "voiceBasicConsentText", " 是基础语音。"}}, "app_zh.arb: voiceBasicConsentText follows the voice name directly, without a space"},
        {{{"zh_Hant", "voiceBasicConsentText", " 是基本語音。"}}, "app_zh_Hant.arb: voiceBasicConsentText follows the voice name directly"},
        {{{"ja", "voiceBasicConsentText", " は基本音声です。"}}, "app_ja.arb: voiceBasicConsentText follows the voice name directly"},
        {{{"de", "profileAnswerPlaceholder", "Antworte auf Englisch, z. B. „Ich heiße Lukas“ …"}},
         "profileAnswerPlaceholder must quote the English example"},
        {{{"zh", "onboardingDictationEnableBody", "请用软件包管理器安装英语语音识别模型。"}},
         "app_zh.arb: onboardingDictationEnableBody must name the recognizer's package \"pocketsphinx-en-us\""},
        {{{"de", "dialectOptionAmericanEnglish", "Amerikanisches Englisch"}}, "dialectOptionAmericanEnglish is \"English US\" in every locale"},
        {{{"de", "tutorNameNefira", "Nofretete"}}, "tutorNameNefira is \"Nefira\" in every locale"},
        {{{"de", "conversationModeChangeAccessibility",
           "{state, select, known{Gesprächsmodus ändern. Aktuell: {mode}} other{Gesprächsmodus ändern. Aktuell: unklar}}"},
          {"de", "conversationModeUnknownValue", "noch unbekannt"}},
         "conversationModeChangeAccessibility case other must be \"Gesprächsmodus ändern. Aktuell: noch unbekannt\""},
        // Dashes: each locale's own form, and the separators that stay " - " whatever the locale.
        {{{"de", "recordingHint", "Sprich jetzt\u2013 drücke {key}, wenn du fertig bist."}}, "app_de.arb: recordingHint puts a space on both sides of a dash"},
        {{{"fr", "recordingHint", "Parlez maintenant \u2014appuyez sur {key} quand vous avez terminé."}}, "app_fr.arb: recordingHint puts a space on both sides of a dash"},
        {{{"de", "recordingHint", "Sprich jetzt \u2014\u2014 drücke {key}, wenn du fertig bist."}}, "app_de.arb: recordingHint puts a space on both sides of a dash"},
        {{{"es", "recordingHint", "Habla ahora \u2014 pulsa {key} cuando termines."}}, "app_es.arb: recordingHint sets the raya against the clause"},
        {{{"de", "recordingHint", "Sprich jetzt\u2014drücke {key}, wenn du fertig bist."}}, "app_de.arb: recordingHint puts a space on both sides of a dash"},
        {{{"zh", "recordingHint", "现在请说 \u2014\u2014 说完后按{key}。"}}, "app_zh.arb: recordingHint writes its dash as"},
        {{{"zh", "recordingHint", "现在请说\u2014说完后按{key}。"}}, "app_zh.arb: recordingHint writes its dash as"},
        {{{"zh", "recordingHint", "现在请说\u2015\u2015说完后按{key}。"}}, "app_zh.arb: recordingHint writes its dash as"},
        {{{"ja", "recordingHint", "話してください \u2015\u2015 終わったら{key}を押してください。"}}, "app_ja.arb: recordingHint writes its dash as"},
        // A spaced hyphen-minus where the locale writes a dash of its own, also in the separators
        // of the level legends, the continue label and the summary; the separator before an
        // English variant name stays " - ".
        {{{"it", "onboardingMicrophoneQuietHint", "La registrazione è troppo bassa - parla un po’ più forte"}},
         "app_it.arb: onboardingMicrophoneQuietHint uses a spaced hyphen-minus as a dash; this locale writes \"<U+00A0>\u2013 \""},
        {{{"ja", "recordingHint", "話してください - 終わったら{key}を押してください。"}},
         "app_ja.arb: recordingHint uses a spaced hyphen-minus as a dash; this locale writes its own dash"},
        {{{"de", "profileLevelLegendBeginner", "{level} - kurze Sätze, einfache Wörter und mehr Hinweise."}},
         "app_de.arb: profileLevelLegendBeginner must begin with the level, then \"<U+00A0>\u2013 \""},
        {{{"de", "profileLevelLegendBeginner", "{level} \u2013 kurze Sätze, einfache Wörter und mehr Hinweise."}},
         "app_de.arb: profileLevelLegendBeginner must begin with the level, then \"<U+00A0>\u2013 \""},
        {{{"ru", "tutorCardContinueAccessibility", "{name} - продолжить разговор"}},
         "app_ru.arb: tutorCardContinueAccessibility must be the name, \"<U+00A0>\u2014 \""},
        {{{"es", "tutorCardContinueAccessibility", "{name} \u2014 continuar la conversación"}},
         "app_es.arb: tutorCardContinueAccessibility must be the name, \": \""},
        {{{"fr", "onboardingSummaryDescription", "Vérifiez les éléments ci-dessous - tout est prêt pour votre première conversation vocale."}},
         "app_fr.arb: onboardingSummaryDescription must join its parts with \"<U+00A0>\u2013 \""},
        {{{"ko", "profileLevelLegendBeginner", "{level}: 짧은 문장, 쉬운 단어, 더 많은 힌트."}},
         "app_ko.arb: profileLevelLegendBeginner must begin with the level, then \" - \""},
        {{{"de", "onboardingSummaryTitle",
           "{dialect, select, us{Einrichtung abgeschlossen\u00A0\u2013 English US} other{Einrichtung abgeschlossen\u00A0\u2013 English UK}}"}},
         "app_de.arb: onboardingSummaryTitle case us must end with \" - English US\""},
        // Each locale quotes with its own marks: Polish too, also the phrase of the speech test.
        {{{"pl", "onboardingSpeechPromptPhrase", "\"{phrase}\""}}, "app_pl.arb: onboardingSpeechPromptPhrase must be the phrase between"},
        {{{"pl", "onboardingSpeechPromptPhrase", "\"{phrase}\""}}, "app_pl.arb: onboardingSpeechPromptPhrase uses the quotation mark \""},
    };
    // The vector is built on the first call and lives until the program ends, so references into
    // it stay valid for a whole test. Being local to the function, it is also ready whenever the
    // suite's instantiation asks for its size, whatever the order in which globals are
    // initialised.
    return cases;
}

// The parameter is an index into ruleCases(), not the case itself. A failure is therefore reported
// with a plain number, and that number is the position in the list, counted from 0. Inserting a
// case in the middle renumbers those after it, which matters to anyone who filters tests by name.
class CatalogueCheckerRuleTest : public testing::TestWithParam<std::size_t> {};

// Passes when the expected fragment occurs anywhere in the issues; further issues are allowed,
// since one bad text can break several rules. The last two cases rely on this: they make the same
// Polish change to onboardingSpeechPromptPhrase and look for two different issues, one about the
// form of the phrase and one about the quotation mark.
TEST_P(CatalogueCheckerRuleTest, EachRuleCatchesItsFault) {
    // at() throws on an index past the end instead of reading beyond the vector. The instantiation
    // below takes its range from the same vector, so each index it hands out has a case.
    const RuleCase& c = ruleCases().at(GetParam());
    // Each case starts again from the real files, so no case sees the changes of another and they
    // can run alone or in any order.
    const std::string issues = issuesOf(withTexts(realCatalogueFiles(), c.changes));
    // On failure both sides are printed. Nothing after \"issues:\" means that the change raised no
    // issue at all; other lines there usually mean that the wording or the locale differs from the
    // expected fragment.
    EXPECT_NE(issues.find(c.expected), std::string::npos) << "expected: " << c.expected << "\nissues:\n" << issues;
}

// Range leaves out its end value, so the indexes run from 0 to size() - 1. A case added to
// ruleCases() becomes a test without a change here. The resulting names have the form
// Rules/CatalogueCheckerRuleTest.EachRuleCatchesItsFault/0, where 0 is the first case of the list.
INSTANTIATE_TEST_SUITE_P(Rules, CatalogueCheckerRuleTest, testing::Range<std::size_t>(0, ruleCases().size()));

// Pins the coverage figures in two ways: fixed totals for the data as it stands, and a difference
// between two altered copies that holds however far the German translation has come.
TEST(CatalogueCheckerTest, CoverageCountsWhatEachLocaleStillLacks) {
    const CatalogueLoad load = loadCatalogueFiles(realCatalogueFiles());
    // ASSERT rather than EXPECT: counts taken from a catalogue that did not load would only add
    // misleading failures, so the test stops here.
    ASSERT_TRUE(load.ok());
    // English must be complete, whereas for the other locales the test sets no limit on what is
    // missing.
    EXPECT_EQ(coverageOf(load.catalogue, "en").missing(), 0u);
    // The number of texts German is expected to give, not the number it has. German takes nothing
    // from a parent, so this is the full figure, and it has to be updated when the number of
    // expected messages changes.
    EXPECT_EQ(coverageOf(load.catalogue, "de").expected, 290u);
    // A regional locale is expected to give only what it does not take from its parent: 290 less
    // the 120 checked on the next line leaves 170. The three numbers have to be changed together.
    EXPECT_EQ(coverageOf(load.catalogue, "pt_PT").expected, 170u);
    // These are the messages pt_PT leaves to pt. Repeating such a text unchanged in pt_PT is a
    // fault of its own, as the onboardingElapsedSeconds case in ruleCases() shows.
    EXPECT_EQ(membersTakenFromParent("pt_PT").size(), 120u);
    // The same for zh_Hant, whose parent is zh. Its list is much shorter than that of pt_PT, so
    // the number has to be kept for each locale separately.
    EXPECT_EQ(membersTakenFromParent("zh_Hant").size(), 29u);
    // A locale without a parent gets an empty list, which agrees with the full 290 expected of
    // German above.
    EXPECT_TRUE(membersTakenFromParent("de").empty());
    // Without the German texts that kWellFormed gives, then with them.
    std::vector<TextChange> withoutThem;
    // Derives the removals from kWellFormed itself, so the texts taken out here are exactly the
    // German ones put back below and the two steps cannot drift apart.
    for (const TextChange& change : kWellFormed) {
        // The list also holds French, Japanese, Polish and other texts. They are skipped because
        // only the German count is compared.
        if (change.locale == "de") {
            // Same locale and key, but with nullptr as the text, which removes the message instead
            // of replacing it.
            withoutThem.push_back({"de", change.key, nullptr});
        }
    }
    // Removing the texts first makes the result independent of the data. If the German catalogue
    // already gave 10 of these 30 texts, adding the list directly would raise the count by only
    // 20.
    const CatalogueFiles fewer = withTexts(realCatalogueFiles(), withoutThem);
    const CatalogueLoad less = loadCatalogueFiles(fewer);
    // Built on the reduced files and not on the real ones, so the two catalogues differ in German
    // by the listed texts alone. The entries for other locales go in as well but do not touch the
    // German count.
    const CatalogueLoad more = loadCatalogueFiles(withTexts(fewer, kWellFormed));
    // kWellFormed has 30 German entries, each with a different key, so the count must rise by
    // exactly 30: from 200 to 230, for example. Adding or removing a German entry in that list
    // means changing this number; entries for other locales do not affect it.
    EXPECT_EQ(coverageOf(more.catalogue, "de").given, coverageOf(less.catalogue, "de").given + 30);
}

}  // namespace
}  // namespace quorbel::l10n_tool
