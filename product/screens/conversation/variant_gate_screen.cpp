/*
 * Stacks a header and the gate panel in one column and puts that column in a standard-width work
 * area that fills the screen. The widgets are built once in the constructor and the inputs are not
 * kept, so other dialects or voice flags need a new screen.
 */
#include "product/screens/conversation/variant_gate_screen.h"

#include "product/widgets/gate/variant_gate_panel.h"
#include "product/widgets/onboarding/top_header.h"
#include "product/widgets/shared/work_area/product_work_area.h"
#include "product/widgets/tutor/tutor_portrait.h"

#include <QVBoxLayout>

namespace quorbel {

VariantGateScreen::VariantGateScreen(VariantGateScreenInputs inputs, QWidget* parent) : QWidget(parent) {
    auto* box = new QWidget();
    box->setObjectName(QStringLiteral("variant-gate"));
    box->setProperty(elementKeyProperty, QStringLiteral("variant-gate"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The header's back action and the panel's stay action are the same callback. It is copied
    // here, not moved, because the panel is given it again below.
    header_ = new TopHeader(TopHeaderInputs{.onBack = inputs.onStay, .showDialectMenu = false});
    column->addWidget(header_);
    panel_ = new VariantGatePanel(VariantGatePanelOptions{inputs.currentDialect, inputs.targetDialect,
                                                          inputs.targetSpeechConfirmed, inputs.targetHasFemaleVoice,
                                                          inputs.targetHasMaleVoice, inputs.onStay, inputs.onConfigure});
    // Equal stretches before and after the panel centre it in the height left under the header.
    column->addStretch(1);
    column->addWidget(panel_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    workArea_ = new ProductWorkArea(box, ProductWorkAreaWidth::standard, false, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(workArea_);
}

QSize VariantGateScreen::sizeHint() const { return workArea_->sizeHint(); }

}  // namespace quorbel
