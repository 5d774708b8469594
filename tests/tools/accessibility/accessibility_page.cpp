// The program's window (MainWindow, fitted to its screen) holding a page of the shared components
// on the work area: a title and a text, an enabled and a disabled call to action in a tight row
// (shadows and focus ring), a pill, a replay button and a voice preview label. It prints "ready"
// once shown and quits when its standard input ends, so a test can read it over AT-SPI. With
// `--shot <file.png>` it instead saves the whole screen (the window on it) once shown and quits.
// With `--screens` the page instead holds the screens' own nodes as the screens build them: the
// conversation history (the element "conversation-messages") with two messages, the audio-ready
// marker, the no-signal result, a profile-edit modal, and the conversation composer while it
// records, all inside the application-ready container.
#include "foundation/async/virtual_scheduler.h"
#include "foundation/channels/channel_registry.h"
#include "host/bridges/e2e_accessibility_bridge.h"
#include "host/launch_arguments.h"
#include "host/main_window.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/learner_typography.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/screens/conversation/conversation_composer.h"
#include "product/screens/conversation/conversation_history_list.h"
#include "product/screens/conversation/conversation_screen_parts.h"
#include "product/widgets/shared/accessible_node.h"
#include "product/widgets/shared/buttons/pill_button.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/buttons/replay_button.h"
#include "product/widgets/shared/r12_tokens.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "product/widgets/shared/voice/voice_preview_state_label.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <unistd.h>

namespace quorbel {
namespace {

R11CtaOptions cta(R11CtaVariant variant) {
    R11CtaOptions options;
    options.variant = variant;
    return options;
}

QWidget* page() {
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 60, 0, 60);
    column->setSpacing(24);
    column->addWidget(new Text(QStringLiteral("Choose the voice of your tutor"), R12Typography::of().serif(R12Tokens::serifTitle(40))));
    column->addWidget(new Text(QStringLiteral("You can change it later in your profile.")));
    auto* row = new QWidget();
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(12);
    auto* start = new R11Cta(QStringLiteral("Start talking"), [] {}, cta(R11CtaVariant::primary));
    rowLayout->addWidget(start);
    rowLayout->addWidget(new R11Cta(QStringLiteral("Later"), {}, cta(R11CtaVariant::secondary)));
    rowLayout->addStretch(1);
    column->addWidget(row);
    column->addWidget(new PillButton(QStringLiteral("English US"), [] {}, {PillButtonAppearance::action}), 0, Qt::AlignLeft);
    column->addWidget(new ReplayButton(QStringLiteral("voice-replay"), QStringLiteral("Listen"), [] {}, {}), 0,
                      Qt::AlignLeft);
    column->addWidget(new VoicePreviewStateLabel(), 0, Qt::AlignLeft);
    column->addStretch(1);
    start->setFocusRingVisible(true);
    return new ProductWorkArea(content);
}

// The nodes the conversation, onboarding and start-up screens make, each as its screen builds it.
QWidget* screensPage() {
    const auto texts = AppLocalizations::of();
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(12);

    static const QString messages[] = {QStringLiteral("I went to the market yesterday."),
                                       QStringLiteral("Which vegetables did you buy?")};
    auto* history = new ConversationHistoryList();
    history->setItems({.count = 2,
                       .key = [](int index) { return QString::number(index); },
                       .estimate = [](int, int) { return 40; },
                       .build = [](int index) { return new Text(messages[index]); }});
    markVisualElement(*history, QStringLiteral("conversation_view"), QStringLiteral("conversation-messages"));
    history->setMinimumHeight(160);
    column->addWidget(history, 1);

    auto* audioIdle = new AccessibleContainer(QStringLiteral("conversation-audio-idle"),
                                              texts->conversationAudioIdleAccessibility(), content);
    applyVisualElement(*audioIdle, VisualElement{.id = QStringLiteral("conversation-audio-idle"),
                                                 .kind = QStringLiteral("status"),
                                                 .semanticPublicId = QStringLiteral("conversation-audio-idle")});
    audioIdle->setGeometry(0, 0, 0, 0);

    auto* noSignal = new AccessibleContainer(QStringLiteral("mic-result-no-signal"),
                                             texts->onboardingMicrophoneNoSignalStatus());
    (new QVBoxLayout(noSignal))->addWidget(new Text(texts->onboardingMicrophoneNoSignalStatus()));
    column->addWidget(noSignal);

    auto* modal = new AccessibleContainer(QStringLiteral("profile-edit-modal-name"),
                                          texts->conversationProfileEditAccessibility());
    auto* modalLayout = new QVBoxLayout(modal);
    modalLayout->setContentsMargins(0, 0, 0, 0);
    ConversationComposerInputs recording;
    static const auto draft = std::make_shared<ConversationDraft>();
    static ConversationFieldFocus focus;
    recording.controller = draft;
    recording.mode = ComposerMode::recording;
    recording.onSend = [] {};
    recording.onMicrophonePressed = [] {};
    recording.onCancelProfileEdit = [] {};
    recording.onDraftChanged = [](const QString&) {};
    recording.fieldFocus = &focus;
    modalLayout->addWidget(new ConversationComposer(std::move(recording)));
    column->addWidget(modal);

    // The start-up view puts the screens in a container known only by its identifier.
    auto* ready = new AccessibleContainer(QStringLiteral("application-ready"));
    auto* readyLayout = new QVBoxLayout(ready);
    readyLayout->setContentsMargins(0, 0, 0, 0);
    readyLayout->addWidget(new ProductWorkArea(content));
    return ready;
}

}  // namespace
}  // namespace quorbel

int main(int argc, char** argv) {
    // --e2e-accessibility-bridge: the program's accessibility mode, as the host turns it on.
    quorbel::LaunchArguments::captureProcessArguments(argc, argv);
    const bool accessibilityMode = quorbel::LaunchArguments::process().e2eAccessibilityBridge();
    quorbel::E2EAccessibilityBridge::prepareBeforeApplication(accessibilityMode);
    QApplication application(argc, argv);
    if (accessibilityMode) {
        quorbel::E2EAccessibilityBridge::install();
    }
    QApplication::setApplicationName(QStringLiteral("quorbel-accessibility-page"));
    quorbel::VirtualScheduler clock;
    quorbel::ProductFonts::registerAll(quorbel::AssetLocator::standard());
    (void)quorbel::loadSharedEnglishTexts(quorbel::AssetLocator::standard());
    clock.flushMicrotasks();
    quorbel::installInterfaceLocale(quorbel::LocaleId(QStringLiteral("en")));

    quorbel::ChannelRegistry registry;
    const bool screens = QApplication::arguments().contains(QStringLiteral("--screens"));
    quorbel::MainWindow window(registry, nullptr,
                               [screens] { return screens ? quorbel::screensPage() : quorbel::page(); });
    window.applyLaunchStyle();
    window.show();

    const QStringList arguments = QApplication::arguments();
    const qsizetype shot = arguments.indexOf(QStringLiteral("--shot"));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(shot < 0);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            QApplication::quit();
        }
    });
    // Never outlives a test that lost it.
    QTimer::singleShot(240'000, &application, &QApplication::quit);
    QTimer::singleShot(0, &application, [&] {
        const QRect screen = window.screen()->availableGeometry();
        std::printf("ready window=%dx%d screen=%dx%d\n", window.width(), window.height(), screen.width(),
                    screen.height());
        std::fflush(stdout);
    });
    if (shot >= 0 && shot + 1 < arguments.size()) {
        // Once the window is painted on the display.
        QTimer::singleShot(1'000, &application, [&] {
            const bool saved = window.screen()->grabWindow(0).save(arguments[shot + 1]);
            QApplication::exit(saved ? 0 : 1);
        });
    }
    return QApplication::exec();
}
