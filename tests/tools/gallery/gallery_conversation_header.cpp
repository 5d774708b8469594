// The conversation header (each pill at rest and while a reply is awaited, every popover open),
// the focus row (no exchange yet, a known mode, busy, a long topic folded and whole, the mode menu
// open), the advertisement pause and the dialect gate.
#include "tests/tools/gallery/gallery_page.h"
#include "tests/tools/gallery/gallery_sheets.h"

#include "product/models/tutor_catalog.h"
#include "product/screens/conversation/conversation_advertisement_screen.h"
#include "product/screens/conversation/conversation_focus_row.h"
#include "product/screens/conversation/conversation_header.h"
#include "product/screens/conversation/variant_gate_screen.h"

namespace quorbel::gallery {

namespace {

// Drives the loop in conversationHeaderSheets: three locales with six sheets each, plus one extra
// sheet, make 19. It is initialised at run time, so that function must not be called from another
// file's static initialiser.
const QStringList headerLocales{QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("ru")};

// The ids match the US voices saved in headerInputs, which is how the header can find the
// configured voice and its quality. There is no UK voice.
std::vector<SystemVoice> sampleVoices() {
    return {SystemVoice(QStringLiteral("us-f"), QStringLiteral("Ava (Premium)"), QStringLiteral("en-US"),
                        TutorVoiceGender::female, VoiceQuality::premium),
            SystemVoice(QStringLiteral("us-m"), QStringLiteral("Evan (Enhanced)"), QStringLiteral("en-US"),
                        TutorVoiceGender::male, VoiceQuality::enhanced)};
}

// Common starting point for the header sheets: a header at rest with its popovers left at their
// defaults. It returns a fresh value, so a caller can change one or two fields without affecting
// the other headers.
ConversationHeaderInputs headerInputs(bool training = false) {
    const Tutor& tutor = tutorCatalog().front();
    ConversationHeaderInputs in(tutor);
    in.profile = UserProfile(QStringLiteral("Ana"), EnglishLevel::intermediate);
    // Reads in.profile, so the profile must be assigned first; the header and its configuration
    // then agree on name and level. Both UK voices are left unset.
    in.configuration = UserConfiguration(EnglishDialect::us, QStringLiteral("us-f"), QStringLiteral("us-m"), std::nullopt,
                                         std::nullopt, in.profile);
    in.voices = sampleVoices();
    in.training = training;
    // US is ready and UK is not, which gives the open dialect menu its "needs setup" entry.
    in.isDialectReady = [](EnglishDialect d) { return d == EnglishDialect::us; };
    // Shared by the callbacks that take no argument; those with a parameter need their own empty
    // lambda. Clicking a header on a sheet therefore changes nothing.
    const auto noop = [] {};
    in.onCancelFinish = noop;
    in.onConfirmFinish = noop;
    in.onDismissProfile = noop;
    in.onOpenProfile = noop;
    in.onToggleClear = noop;
    in.onCancelClear = noop;
    in.onRequestFinish = noop;
    in.onConfirmClear = noop;
    in.onRequestVoiceChange = noop;
    in.onDialectOpenChanged = [](bool) {};
    in.onStartProfileEdit = [](ProfileEdit) {};
    in.onSelectDialect = [](EnglishDialect) {};
    return in;
}

// Two columns fit side by side: 20 to 710, then 730 to 1420. headerPopoversSheet writes the second
// column's 730 as a plain number, so it must be updated along with this width.
constexpr int columnWidth = 690;

QWidget* headerStatesSheet() {
    auto* page = new Page(QStringLiteral("CONVERSATION HEADER - AT REST, WHILE A REPLY IS AWAITED, TRAINING, PROFILE EDIT"));
    // Holds the inputs by value: the rows below copy the variables, so a change made to one of
    // them after the array is built has no effect on the sheet.
    struct Row {
        const char* caption;
        ConversationHeaderInputs inputs;
    };
    auto busy = headerInputs();
    busy.busy = true;
    auto training = headerInputs(true);
    auto trainingBusy = headerInputs(true);
    trainingBusy.busy = true;
    auto editing = headerInputs();
    editing.profileEditing = true;
    auto noVoice = headerInputs();
    // The configuration still names its saved voices, but the list no longer contains them, which
    // produces the "no saved voice found" case.
    noVoice.voices.clear();
    const Row rows[] = {
        {"main conversation at rest (voice found, premium)", headerInputs()},
        {"busy: dialect and voice keep their look, clear and finish dimmed, profile full", busy},
        {"training: no clear pill, End practice, the training badge", training},
        {"training while busy: End practice still acts", trainingBusy},
        {"profile edit: wordmark band and identity only", editing},
        {"no saved voice found: Voice, no badge", noVoice},
    };
    int index = 0;
    for (const Row& row : rows) {
        // Fills two columns row by row: index 3 gives x = 20 + 710 = 730 and y = 56 + 306 = 362.
        // The sixth header starts its cell at y = 668.
        const int x = 20 + (index % 2) * (columnWidth + 20);
        const int y = 56 + (index / 2) * 306;
        page->caption(QString::fromUtf8(row.caption), x, y, columnWidth);
        page->place(new ConversationHeader(row.inputs), x, y + 20, columnWidth);
        ++index;
    }
    return page;
}

// Popovers are opened through flags set before the header is constructed, not by clicks. The
// second row starts at 520, leaving the first one 450 pixels below its headers' top edge at 70 for
// the open popovers.
QWidget* headerPopoversSheet() {
    auto* page = new Page(QStringLiteral("CONVERSATION HEADER - PROFILE, CLEAR, FINISH POPOVERS, THE DIALECT MENU"));
    auto profile = headerInputs();
    profile.profileOpen = true;
    auto profileBusy = headerInputs();
    profileBusy.profileOpen = true;
    // Combined with profileOpen to show the popover staying open while its edit actions are
    // inactive.
    profileBusy.busy = true;
    auto clear = headerInputs();
    clear.clearOpen = true;
    auto finish = headerInputs();
    finish.finishOpen = true;
    page->caption(QStringLiteral("profile popover open"), 20, 50, columnWidth);
    page->place(new ConversationHeader(profile), 20, 70, columnWidth);
    page->caption(QStringLiteral("profile popover while busy: the edit actions do nothing"), 730, 50, columnWidth);
    page->place(new ConversationHeader(profileBusy), 730, 70, columnWidth);
    page->caption(QStringLiteral("clear confirmation"), 20, 520, columnWidth);
    page->place(new ConversationHeader(clear), 20, 540, columnWidth);
    page->caption(QStringLiteral("finish confirmation"), 730, 520, columnWidth);
    page->place(new ConversationHeader(finish), 730, 540, columnWidth);
    return page;
}

QWidget* headerDialectAndLevelsSheet() {
    auto* page = new Page(QStringLiteral("CONVERSATION HEADER - DIALECT MENU OPEN; THE LEVEL BLOCK OF A LEVEL EDIT"));
    auto dialect = headerInputs();
    dialect.dialectOpen = true;
    page->caption(QStringLiteral("dialect menu open, UK needs setup"), 20, 50, columnWidth);
    page->place(new ConversationHeader(dialect), 20, 70, columnWidth);
    page->caption(QStringLiteral("level block, intermediate selected"), 20, 420, 1400);
    // Placed on its own, without a header around it, and 1400 wide instead of one column.
    page->place(new ProfileLevelBlock(EnglishLevel::intermediate, [](EnglishLevel) {}, [] {}, [] {}), 20, 440, 1400);
    return page;
}

// A null mode together with an empty topic stands for a conversation with no exchange yet. Passing
// false for available gives the dimmed row shown while a reply is awaited. The callbacks are
// empty, so picking a mode or a topic does nothing.
ConversationFocusRowData focusData(const ConversationModeChoice* mode, std::optional<QString> topic, bool available,
                                   bool menuOpen = false) {
    ConversationFocusRowData data;
    data.summary = ConversationFocusSummary(mode, std::move(topic));
    data.actionsAvailable = available;
    data.menuOpen = menuOpen;
    data.onToggleMenu = [] {};
    data.onPickMode = [](const ConversationModeChoice&) {};
    data.onChangeTopic = [] {};
    return data;
}

QWidget* focusRowSheet() {
    auto* page = new Page(QStringLiteral("FOCUS ROW - MODES AND TOPIC"));
    // The list holds pointers, so an entry such as modes[2] can be passed directly as focusData's
    // mode, where null means none.
    const auto& modes = ConversationModeChoice::all();
    const QString shortTopic = QStringLiteral("Planning a weekend trip to the seaside with two friends");
    // 281 characters long, 21 over the 260 named in the caption; cutting it below that would lose
    // the folded case.
    QString longTopic = QStringLiteral(
        "Choosing between two job offers: one in a large company in the city centre with a long commute and a higher "
        "salary, the other in a small studio close to home with flexible hours, a friendly team and the chance to "
        "learn many new skills, and how to explain the decision to the family");
    // expand asks the loop to unfold the topic after the row has been placed, since the folded and
    // whole versions use the same data.
    struct Row {
        const char* caption;
        ConversationFocusRowData data;
        bool expand;
    };
    const Row rows[] = {
        {"no exchange yet", focusData(nullptr, std::nullopt, true), false},
        {"a known mode and a short topic", focusData(modes[2], shortTopic, true), false},
        {"while a reply is awaited (0.55)", focusData(modes[0], shortTopic, false), false},
        {"a topic over 260 characters, folded to two lines", focusData(modes[3], longTopic, true), false},
        {"the same topic shown whole", focusData(modes[3], longTopic, true), true},
    };
    // Advances by real heights instead of a fixed step, because the rows differ in height. A row
    // 60 high at y = 56 puts the next caption at 56 + 18 + 60 + 22 = 156.
    int y = 56;
    for (const Row& row : rows) {
        page->caption(QString::fromUtf8(row.caption), 20, y, 700);
        auto* focus = page->place(new ConversationFocusRow(row.data), 20, y + 18, 700);
        if (row.expand) {
            // Unfolds the topic as a user would, by clicking it. The row was sized while folded,
            // so its height is then worked out again for the same width; this must happen before y
            // is advanced, or the next row would use the old height.
            focus->topic()->click();
            focus->setGeometry(20, y + 18, 700, focus->heightForWidth(700));
        }
        y += 18 + focus->height() + 22;
    }
    page->caption(QStringLiteral("mode menu open above the pill (learn selected)"), 760, 56, 660);
    // The menu opens upwards, so the row sits far below its caption: 464 pixels lower here and 360
    // lower for the second menu. Moving a row up would let its menu cover the caption.
    page->place(new ConversationFocusRow(focusData(modes[1], shortTopic, true, true)), 760, 520, 660);
    page->caption(QStringLiteral("mode menu open, no mode yet"), 760, 600, 660);
    page->place(new ConversationFocusRow(focusData(nullptr, std::nullopt, true, true)), 760, 960, 660);
    return page;
}

// Keeps the top 44 pixels for the page title and gives the screen the rest, so it is shown
// slightly shorter than a full page.
QWidget* screenPage(const QString& title, QWidget* screen) {
    auto* page = new Page(title);
    page->place(screen, 0, 44, pageWidth, pageHeight - 44);
    return page;
}

}  // namespace

// Builds no widget itself: an entry stores a name, a function that makes the page when called, and
// usually a locale. The locale is also appended to the name, which keeps the names distinct across
// the loop.
std::vector<Sheet> conversationHeaderSheets() {
    std::vector<Sheet> list;
    for (const QString& locale : headerLocales) {
        list.push_back({QStringLiteral("conversation-header-states-") + locale, headerStatesSheet, locale});
        list.push_back({QStringLiteral("conversation-header-popovers-") + locale, headerPopoversSheet, locale});
        list.push_back({QStringLiteral("conversation-header-dialect-levels-") + locale, headerDialectAndLevelsSheet, locale});
        list.push_back({QStringLiteral("conversation-focus-row-") + locale, focusRowSheet, locale});
        // Wrapped in a lambda because screenPage takes arguments, while a Sheet's function is
        // called with none. The screen is created inside it, so each call makes a new one.
        list.push_back({QStringLiteral("conversation-ad-pause-") + locale,
                        [] { return screenPage(QStringLiteral("ADVERTISEMENT PAUSE - CLOSE ALLOWED"),
                                               new ConversationAdvertisementScreen([] {}, true)); },
                        locale});
        list.push_back({QStringLiteral("variant-gate-") + locale,
                        [] {
                            return screenPage(QStringLiteral("DIALECT GATE - UK ASKED FOR, NOTHING SET UP"),
                                              new VariantGateScreen({EnglishDialect::us, EnglishDialect::uk, false, false,
                                                                     false, [] {}, [] {}}));
                        },
                        locale});
    }
    // Outside the loop, so it is added once. No locale is given and the entry relies on Sheet's
    // default. It differs from the sheets in the loop by passing false to the screen, the case
    // where closing is not offered.
    list.push_back({QStringLiteral("conversation-ad-pause-closed-en"),
                    [] { return screenPage(QStringLiteral("ADVERTISEMENT PAUSE - DATA NOT USABLE: ONLY AD"),
                                           new ConversationAdvertisementScreen([] {}, false)); }});
    return list;
}

}  // namespace quorbel::gallery
