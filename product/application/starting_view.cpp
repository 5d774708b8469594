/*
 * Builds the whole widget tree in the constructor: a status text centred in a content widget,
 * which a responsive work area wraps and a layout stretches over the view.
 */
#include "product/application/starting_view.h"

#include "product/l10n/generated/app_localizations.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QVBoxLayout>

namespace quorbel {

StartingView::StartingView(QWidget* parent)
    : QWidget(parent),
      status_(new Text(AppLocalizations::of()->startupApplicationStarting(), TextStyle(),
                       TextLayoutOptions{.align = TextAlign::center})) {
    setObjectName(QStringLiteral("application-starting"));
    auto* content = new QWidget();
    auto* centred = new QVBoxLayout(content);
    centred->addWidget(status_, 0, Qt::AlignCenter);
    workArea_ = new ProductWorkArea(content, ProductWorkAreaWidth::responsive);
    auto* layout = new QVBoxLayout(this);
    // Qt's default layout margins would otherwise leave a gap between the view's edge and the work
    // area.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(workArea_);
}

QString StartingView::statusText() const { return status_->text(); }

}  // namespace quorbel
