#pragma once

#include "product/models/application_enums.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quorbel {

class ProductWorkArea;
class TopHeader;

// Where on the entry road a screen stands. Carried for the caller's information: the frame draws
// the same whatever it is.
enum class EntryHeaderProgress { welcome, tutorSelection, wizard };

struct EntryProductAreaInputs {
    EntryHeaderProgress progress = EntryHeaderProgress::welcome;
    // The header's back button shows only with an action.
    std::function<void()> onBack = {};
    std::optional<EnglishDialect> dialect = std::nullopt;
    std::function<void(EnglishDialect)> onSelectDialect = {};
    // The dialect menu shows when this is set and a dialect is known.
    bool showDialectMenu = true;
    // Space above the header, inside the work surface (a full page whose content sits lower); taken
    // at construction only.
    int topInset = 0;
    // The content takes the window's whole height, also past the design's 900 (a list that uses
    // all the room the window has); taken at construction only.
    bool fillHeight = false;
};

// The frame of every entry and wizard screen: a standard work area whose content column holds the
// wordmark header (back button, dialect menu) above the screen's content, which takes all the
// height left.
class EntryProductArea final : public QWidget {
public:
    EntryProductArea(QWidget* content, EntryProductAreaInputs inputs, QWidget* parent = nullptr);

    // Rebuilds the header for new inputs (a dialect chosen meanwhile); the content stays.
    void setHeaderInputs(EntryProductAreaInputs inputs);

    EntryHeaderProgress progress() const { return progress_; }
    TopHeader* header() const { return header_; }
    QWidget* content() const { return content_; }
    ProductWorkArea* workArea() const { return workArea_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    EntryHeaderProgress progress_;
    static TopHeader* buildHeader(EntryProductAreaInputs& inputs);

    ProductWorkArea* workArea_;
    TopHeader* header_;
    QWidget* content_;
};

}  // namespace quorbel
