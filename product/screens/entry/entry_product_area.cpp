/*
 * Puts a header above the caller's content in one column and wraps the column in a work area that
 * fills the widget. The content and the work area last as long as the frame, while the header is
 * replaced as a whole when its inputs change. Pointers from header() are therefore good only until
 * the next setHeaderInputs().
 */
#include "product/screens/entry/entry_product_area.h"

#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/work_area/product_work_area.h"

#include <QVBoxLayout>

namespace quorbel {

EntryProductArea::EntryProductArea(QWidget* content, EntryProductAreaInputs inputs, QWidget* parent)
    : QWidget(parent), progress_(inputs.progress), content_(content) {
    auto* column = new QWidget();
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    if (inputs.topInset > 0) {
        columnLayout->addSpacing(inputs.topInset);
    }
    // buildHeader moves the two callbacks out of the inputs, so after this call only the plain
    // values, such as fillHeight, may still be read from them.
    header_ = buildHeader(inputs);
    columnLayout->addWidget(header_);
    if (content_) {
        columnLayout->addWidget(content_, 1);
    } else {
        // Without content a stretch takes the free height and keeps the header at the top.
        columnLayout->addStretch(1);
    }
    workArea_ = new ProductWorkArea(column, ProductWorkAreaWidth::standard, false, this);
    workArea_->setFillHeight(inputs.fillHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(workArea_);
}

TopHeader* EntryProductArea::buildHeader(EntryProductAreaInputs& inputs) {
    return new TopHeader(TopHeaderInputs{std::move(inputs.onBack), inputs.dialect, std::move(inputs.onSelectDialect),
                                         inputs.showDialectMenu});
}

void EntryProductArea::setHeaderInputs(EntryProductAreaInputs inputs) {
    progress_ = inputs.progress;
    // The cast below relies on the constructor having given the header's parent a QVBoxLayout;
    // another kind of layout there would break it.
    auto* column = header_->parentWidget();
    auto* layout = static_cast<QVBoxLayout*>(column->layout());
    TopHeader* header = buildHeader(inputs);
    layout->replaceWidget(header_, header);
    // The old header's dialect menu may be running its callback right now.
    header_->hide();
    header_->deleteLater();
    header_ = header;
    // Qt does not show a child by itself when it joins a parent that is already visible.
    header_->show();
    // The header's controls come first in the tab order, before the content's.
    if (content_) {
        QWidget::setTabOrder(header_, content_);
    }
}

QSize EntryProductArea::sizeHint() const { return workArea_->sizeHint(); }

QSize EntryProductArea::minimumSizeHint() const { return workArea_->minimumSizeHint(); }

}  // namespace quorbel
