#pragma once

#include "foundation/async/future.h"
#include "foundation/async/scheduler.h"
#include "product/models/application_enums.h"
#include "product/models/system_voice.h"
#include "product/models/tutor_voice_gender.h"
#include "product/services/voices/better_voices.h"
#include "product/widgets/shared/visual_element.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QScrollBar;
class QVBoxLayout;

namespace quorbel {

class BoxShadowCaster;
class Text;
class VoiceCatalogGuidanceHints;
class VoiceDownloadCallout;
class VoiceHelpPressArea;
class VoicePreviewStateLabel;
class VoiceQualityBadge;

// The element id of a voice row: "voice-option-" + "us"/"uk" + "-" + "f"/"m" + "-" + the voice's
// display name in lower case, and, only when that name is shown more than once in the list, the
// quality ("-premium", "-enhanced"; nothing for basic).
QString voiceOptionId(EnglishDialect dialect, TutorVoiceGender gender, const SystemVoice& voice, bool duplicated);

// The element ids of the rows of a list, in the order given. Rows whose ids would still be equal
// (the same name and quality in different locales) also carry the locale in lower case, and any
// that are equal even so a running number from 2 on; the ids of every other row are those of
// voiceOptionId.
std::vector<QString> voiceOptionIds(EnglishDialect dialect, TutorVoiceGender gender,
                                    const std::vector<SystemVoice>& voices);

// The key of a voice row as the wizard keeps it (to bring a selected row into view).
QString voiceRowKey(const QString& voiceId);

// The product's slim scroll bar on the voice step's boxes: a rounded ink handle on no groove, no
// arrows; `shown` false leaves the handle out (the bar keeps its place, so nothing moves).
void styleVoiceScrollBar(QScrollBar* bar, bool shown = true);

// The column inside a box that scrolls vertically: as wide as the box and as high as its content at
// that width. Its minimum height is not the height of its narrowest layout (texts wrapped word by
// word), which the scroll area would otherwise take and leave as empty space after the content.
class VoiceScrollColumn final : public QWidget {
public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override;
};

// The card of the voice list (and of the box that stands in for it without voices): radius 14, a
// top-to-bottom paper gradient, a soft drop shadow with two rings, a 1-px border drawn over the
// content, which is clipped to the radius; optionally a 28-px fade at the foot over the content.
class VoiceListCard final : public QWidget {
public:
    static constexpr qreal radius = 14;
    static constexpr QRgb borderColor = 0xFFD9CFBD;
    static constexpr QRgb fadeColor = 0xFFF8F4ED;
    static constexpr int fadeHeight = 28;

    explicit VoiceListCard(bool footFade, QWidget* parent = nullptr);

    // Fills the card (the previous content is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // The keyboard focus ring around the card, for a card whose content takes the focus itself.
    void setFocusRing(bool shown);
    bool focusRingShown() const { return focusRing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Overlay;
    QWidget* content_ = nullptr;
    Overlay* overlay_;
    BoxShadowCaster* caster_;
    bool focusRing_ = false;
};

// One installed voice: a 56-high row (radius 12) that selects the voice on a tap, with the radio
// circle, the display name and quality badge (and under them the voice's note, when it has one),
// and the listen control at the right, which plays a sample. The row's element id is not published: its button node carries "voice-row-" + voice id.
class VoiceOption final : public QWidget, public VisualPaintSource {
public:
    static constexpr int rowHeight = 56;
    static constexpr int sidePadding = 18;
    static constexpr int radioSize = 22;
    static constexpr QRgb selectedSurface = 0xFFF1EBE0;
    static constexpr QRgb surface = 0xFFFDFBF7;
    static constexpr QRgb selectedBorder = 0xFF787066;
    static constexpr QRgb border = 0xFFE1D8C8;
    // The surface moves to its new colour over this time when the selection changes (at once when
    // reduced motion is asked for or the row is not shown).
    static constexpr int surfaceTransitionMs = 200;

    VoiceOption(SystemVoice voice, bool selected, bool previewing, const QString& id, std::function<void()> onSelect,
                std::function<void()> onPreview, QWidget* parent = nullptr);

    void setState(bool selected, bool previewing);
    void setActions(std::function<void()> onSelect, std::function<void()> onPreview);
    const SystemVoice& voice() const { return voice_; }
    bool selected() const { return selected_; }
    bool previewing() const { return previewing_; }
    VoiceHelpPressArea* button() const { return button_; }
    VoiceHelpPressArea* listenControl() const { return listen_; }
    VoicePreviewStateLabel* previewLabel() const { return previewLabel_; }
    Text* name() const { return name_; }
    // The line under the name that says what the voice's locale alone would hide; none for most.
    Text* detail() const { return detail_; }
    VoiceQualityBadge* badge() const { return badge_; }
    // The surface as painted now (during a transition, between the two colours).
    QColor shownSurface() const;
    bool isTransitioning() const { return transition_.isActive(); }

    std::vector<VisualPaintPart> visualPaintParts() const override;
    ~VoiceOption() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SystemVoice voice_;
    bool selected_;
    bool previewing_;
    std::function<void()> onSelect_;
    std::function<void()> onPreview_;
    VoiceHelpPressArea* button_;
    QWidget* radio_;
    Text* name_;
    Text* detail_ = nullptr;
    VoiceQualityBadge* badge_;
    VoiceHelpPressArea* listen_;
    VoicePreviewStateLabel* previewLabel_;
    Scheduler& scheduler_;
    QColor fromSurface_;
    std::int64_t transitionStartMs_ = 0;
    TimerHandle transition_;
};

// One better voice that is not installed and cannot be chosen yet: a dashed outline, the cloud, the
// voice's name, a badge per quality still to get, the package that installs it (as the package
// manager spells it, in every language), the voice's note under them when it has one, and "Not
// installed". No action.
class VoiceDownloadOption final : public QWidget {
public:
    explicit VoiceDownloadOption(VoiceDownloadRow row, QWidget* parent = nullptr);
    const VoiceDownloadRow& row() const { return row_; }
    std::vector<VoiceQualityBadge*> badges() const { return badges_; }
    // None for a voice without a note.
    Text* detail() const { return detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VoiceDownloadRow row_;
    std::vector<VoiceQualityBadge*> badges_;
    Text* detail_ = nullptr;
};

struct VoiceCatalogListInputs {
    TutorVoiceGender gender = TutorVoiceGender::female;
    EnglishDialect dialect = EnglishDialect::us;
    std::vector<SystemVoice> voices = {};
    std::optional<QString> selectedVoiceId = {};
    std::optional<QString> previewingVoiceId = {};
    // Voice id → row key; the list adds the keys it is missing. May be null.
    QHash<QString, QString>* voiceKeys = nullptr;
    std::function<void(const SystemVoice&)> onSelect = {};
    std::function<void(const SystemVoice&)> onPreview = {};
    bool downloadExpanded = false;
    // Given: the callout's header reports here; none: the callout folds and unfolds locally.
    std::function<void()> onToggleDownload = {};
    std::function<void()> onShowDownloadHowTo = {};
    std::optional<VoiceDownloadGroup> downloadGroup = std::nullopt;
    // "Check again" at the end of the expanded how-to; completes when the check is done.
    std::function<Future<void>()> onRecheck = {};
    QString listId = QStringLiteral("voice-list-scroll");
    bool exposeListIdentifier = true;
    QString calloutId = QStringLiteral("voice-download-callout");
    std::optional<QSizeF> calloutMeasurementSize = std::nullopt;
    bool showGuidanceHints = false;
};

// The 560-wide scrolling box of installed voices of one role: the how-to for installing better
// voices at its top, the dialect's own voices under their heading, the other English voices grouped
// by locale, and the voices still to install at the foot. With nothing left to install, the how-to
// and that section are left out: the list is then the voices alone. Everything comes in through the
// inputs and goes out through their callbacks. A new set of inputs updates the rows in place while
// the same voices are listed, so the scroll position and the how-to's local state stay.
//
// The box is 338 high, less where the voice step has less room (never under minimumBoxHeight, which
// still shows a whole row); its content ends with its last row. Its scroll bar is the product's slim one, shown while the list is
// scrolled or the pointer is over it.
//
// The voices are one Tab stop, as in a desktop list: Tab reaches the selected voice (the first when
// none is), the arrow keys, Home and End move between the voices, Space or Return selects one and
// plays its sample. The listen controls are for the pointer (a row's own press plays the sample
// too). The scroll area is no Tab stop of its own: it follows the focused voice. The ways to better
// voices come first: the how-to's controls, then "Show me how" of the section at the foot, then the
// voices, so that Tab from a chosen voice leaves the list.
//
// The scroll area is named "voice-catalog-scroll" (the wizard resets it and brings rows into view
// by their keys); the box is tagged with the list id as a list.
class VoiceCatalogList final : public QWidget {
public:
    static constexpr QSize boxSize{560, 338};
    static constexpr int contentInset = 13;
    static constexpr int spacing = 8;
    // The room kept around a row brought into view, where the box has it.
    static constexpr int rowRevealMargin = spacing + contentInset;
    // One whole voice with that room above and below: the list stays a list of voices, and the
    // chosen one can always be shown whole.
    static constexpr int minimumBoxHeight = VoiceOption::rowHeight + 2 * rowRevealMargin;
    // The scroll bar shows this long after the list was last scrolled.
    static constexpr int scrollBarLingerMs = 900;
    static inline const QString scrollAreaName = QStringLiteral("voice-catalog-scroll");

    explicit VoiceCatalogList(VoiceCatalogListInputs inputs, QWidget* parent = nullptr);
    ~VoiceCatalogList() override;

    void setInputs(VoiceCatalogListInputs inputs);
    const VoiceCatalogListInputs& inputs() const { return inputs_; }

    // Whether the how-to is expanded now (the input, or the local flag without a toggle input).
    bool downloadExpanded() const;
    // The box's height, between minimumBoxHeight and boxSize's.
    void setBoxHeight(int height);
    // Scrolls the least that shows the selected voice's row whole, with rowRevealMargin around it
    // where the box has the room; nothing without a selected row. For after a layout change that
    // moved the row or shortened the box.
    void revealSelectedRow();
    // Whether the scroll bar shows now.
    bool scrollBarShown() const { return scrollBarShown_; }

    QWidget* box() const { return box_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // None when nothing is left to install.
    VoiceDownloadCallout* callout() const { return callout_; }
    // The voice rows in display order.
    const std::vector<VoiceOption*>& rows() const { return rows_; }
    std::vector<VoiceDownloadOption*> downloadRows() const;
    // The group headings below the variant heading, in order (the variant heading first).
    QStringList groupHeadings() const;
    // The lower-case display names shown more than once.
    const QSet<QString>& duplicatedNames() const { return duplicatedNames_; }
    VoiceCatalogGuidanceHints* hints() const { return hints_; }
    // The row that Tab reaches.
    VoiceOption* currentRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString rowsSignature() const;
    void rebuild();
    void updateInPlace();
    void applyBoxElement();
    std::function<void()> calloutToggle();
    void toggleLocally();
    void addDownloadSection(QVBoxLayout* column);
    VoiceOption* makeRow(const SystemVoice& voice, const QString& id);
    bool hasDownloads() const;
    // Makes `index` the row that Tab reaches; with `focus`, moves the keyboard focus there.
    void makeCurrent(std::size_t index, bool focus);
    void showScrollBar(bool shown);
    void scrolled();

    VoiceCatalogListInputs inputs_;
    std::optional<bool> localExpanded_;
    QSet<QString> duplicatedNames_;
    QString signature_;
    QVBoxLayout* outer_;
    VoiceListCard* box_;
    QScrollArea* scroll_;
    VoiceDownloadCallout* callout_ = nullptr;
    // "Show me how" of the section of voices still to install; none without it.
    VoiceHelpPressArea* howTo_ = nullptr;
    std::vector<VoiceOption*> rows_;
    std::vector<Text*> headings_;
    VoiceCatalogGuidanceHints* hints_ = nullptr;
    std::size_t current_ = 0;
    bool scrollBarShown_ = false;
    bool pointerOver_ = false;
    TimerHandle scrollBarLinger_;
};

}  // namespace quorbel
