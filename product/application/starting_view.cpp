#include "product/application/starting_view.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorbel {

StartingView::StartingView(QWidget* parent) : QWidget(parent), status_(new QLabel(this)) {
    setObjectName(QStringLiteral("application-starting"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    page.setColor(QPalette::WindowText, QColor(0x1f, 0x23, 0x28));
    setPalette(page);

    status_->setText(QStringLiteral("Starting the app\u2026"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_, 0, Qt::AlignCenter);
}

QString StartingView::statusText() const {
    return status_->text();
}

}  // namespace quorbel
