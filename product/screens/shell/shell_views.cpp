/*
 * Builds the plain widgets the shell shows around or in place of a real screen: a coloured
 * background and three single-line pages. Each of the three passes itself to centredLine while it
 * is being constructed; that installs the layout and returns the text element, so text() reads the
 * line back from the element rather than from a second copy.
 */
#include "product/screens/shell/shell_views.h"

#include "foundation/errors/errors.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/text/text.h"

#include <QAccessible>
#include <QPalette>
#include <QVBoxLayout>

namespace quorbel {
namespace {

// Takes a page that has no layout yet. The text is made without a parent; adding it to the page's
// layout makes the page its owner.
Text* centredLine(QWidget* page, const QString& line) {
    auto* text = new Text(line, TextStyle().withHeight(1.4), TextLayoutOptions{.align = TextAlign::center});
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return text;
}

}  // namespace

ProductSurface::ProductSurface(QWidget* parent) : QWidget(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(backgroundColour));
    setPalette(palette);
    // Without this, Qt does not fill a child widget with its palette's window colour, and the
    // parent would show through.
    setAutoFillBackground(true);
}

ProductStatusView::ProductStatusView(const QString& text, const QString& key, QWidget* parent)
    : QWidget(parent), text_(centredLine(this, text)) {
    setObjectName(key);
}

QString ProductStatusView::text() const { return text_->text(); }

StartupFailureView::StartupFailureView(const std::exception_ptr& error, QWidget* parent)
    : QWidget(parent), text_(centredLine(this, AppLocalizations::of()->startupFailure(failureText(error)))) {
    // The line and the page get separate ids, so either can be looked up by itself.
    text_->setObjectName(textKey);
    setObjectName(QStringLiteral("application-startup-failure-page"));
}

QString StartupFailureView::text() const { return text_->text(); }

DestinationPlaceholderView::DestinationPlaceholderView(const QString& name, const QString& key, QWidget* parent)
    : QWidget(parent), text_(centredLine(this, name)) {
    setObjectName(key);
    setAccessibleName(name);
}

QString DestinationPlaceholderView::text() const { return text_->text(); }

}  // namespace quorbel
