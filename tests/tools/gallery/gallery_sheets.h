#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace quorbel::gallery {

// One sheet of the gallery: its name, a builder of the page widget (1440 x 1004) that shows it,
// and the interface locale it is built and rendered in.
struct Sheet {
    QString name;
    std::function<QWidget*()> build;
    // The interface language the sheet is built in (English when empty).
    QString locale = QStringLiteral("en");
};

const std::vector<Sheet>& sheets();

// The sheets of the work area and the controls (gallery_controls.cpp).
QWidget* workAreaSheet();
QWidget* buttonsSheet();
QWidget* voiceBadgesSheet();
// The foundation under stress: a window wider and taller than the surface, tight rows with focus
// rings and shadows, disabled outlined and text buttons, boxed labels in the interface language.
QWidget* foundationSheet();
// A whole screen smaller than the design (`screen`, e.g. 1366 x 768) with the window fitted into
// its free area, scrolling over a sample screen; with `focusLastAction` the keyboard focus has
// reached the action at the foot of the screen and the view has followed it (gallery_screens.cpp).
QWidget* smallScreenSheet(QSize screen, bool focusLastAction);
// A window of shared components beside its accessibility tree, with the roles named as AT-SPI names
// them (gallery_screens.cpp).
QWidget* accessibilitySheet();
// Tutor cards and avatars, chat bubbles, translation cards and the dialect gate panel, each in
// English, Japanese, Russian and Hindi (gallery_tutor_chat.cpp).
std::vector<Sheet> tutorChatSheets();
// The welcome, tutor selection and dialect selection screens at the window's size, in English,
// Japanese, Russian, Hindi and German, and the welcome hero's narrower layouts (gallery_entry.cpp).
std::vector<Sheet> entrySheets();

// The onboarding wizard, a full screen per panel kind, and the permission recovery page, in
// English and Hindi (gallery_onboarding.cpp).
std::vector<Sheet> onboardingWizardSheets();
// The voice step's panel in each state, in English, Japanese and Russian (gallery_voice_panel.cpp).
std::vector<Sheet> voicePanelSheets();

// The sheets of the screen components (gallery_components.cpp): each shown in every state, in the
// interface language installed when it is built.
QWidget* speechInputSheet();
QWidget* speechAnimationsSheet();
QWidget* popoversSheet();
QWidget* onboardingFramesSheet();
QWidget* profileLevelsSheet();
// The conversation screen (gallery_conversation.cpp).
QWidget* conversationSheet();
// The conversation composer in each mode, and with the daily limits and awkward text
// (gallery_composer.cpp).
QWidget* composerModesSheet();
QWidget* composerLimitsSheet();
QWidget* composerAwkwardTextSheet();
// The languages the component sheets are also rendered in: a CJK, a Cyrillic and a Devanagari one.
inline const QStringList componentSheetLocales{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru"),
                                               QStringLiteral("hi")};

// The tutor turn and the conversation history's items, in English, Japanese and Russian
// (gallery_tutor_turn.cpp).
std::vector<Sheet> tutorTurnSheets();
// The conversation header and its popovers, the focus row, the advertisement pause and the dialect
// gate, in English, Japanese and Russian (gallery_conversation_header.cpp).
std::vector<Sheet> conversationHeaderSheets();

// The profile setup screen in each state, in English and Japanese (gallery_profile_setup.cpp).
std::vector<Sheet> profileSetupSheets();

// The voice help components: the download how-to, the hints, the Basic-voice consent and the head
// of a step without a voice, in English, Japanese and Russian (gallery_voice_help.cpp).
std::vector<Sheet> voiceHelpSheets();

// Renders a page at a device pixel ratio: an image of the page's logical size (1440 x 1004, or a
// screen's size for the screen sheets).
QImage renderPage(QWidget& page, qreal devicePixelRatio);

}  // namespace quorbel::gallery
