#pragma once

#include "foundation/async/virtual_scheduler.h"
#include "product/application/interface_locale.h"
#include "product/assets/asset_locator.h"
#include "product/l10n/generated/app_localizations.h"
#include "product/l10n/shared_english_texts.h"
#include "product/l10n/typography/product_fonts.h"
#include "product/l10n/typography/product_theme.h"
#include "product/widgets/shared/buttons/r11_cta.h"
#include "product/widgets/shared/text/text.h"
#include "product/widgets/shared/visual_element.h"
#include "tests/product/models/qstring_printer.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>
#include <vector>

namespace quorbel {

// Entry screens in an interface language (English unless a test installs another), with the
// product faces, the teaching texts loaded and a virtual clock.
class EntryScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProductFonts::registerAll(AssetLocator::standard());
        installInterfaceLocale(LocaleId(QStringLiteral("en")));
        clock_ = std::make_unique<VirtualScheduler>();
        if (!loadedSharedEnglishTexts()) {
            installSharedEnglishTextsForTesting(std::make_shared<const SharedEnglishTexts>(
                SharedEnglishTexts::parse(AssetLocator::standard().read(sharedEnglishTextsAssetKey))));
        }
    }
    void TearDown() override {
        AppLocalizations::install(nullptr);
        ProductTheme::uninstall();
    }

    // Lays a screen out at the window's size, as the host shows it, and lets queued work run.
    template <typename Screen>
    static Screen& shown(Screen& screen, QSize size = {1440, 1004}) {
        screen.resize(size);
        screen.show();
        settle();
        return screen;
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }

    // The widgets of a type below `root` (the product's widgets carry no meta-object of their own,
    // so Qt's typed lookups cannot tell them apart).
    template <typename W>
    static std::vector<W*> all(const QWidget& root) {
        std::vector<W*> found;
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            if (auto* typed = dynamic_cast<W*>(widget)) {
                found.push_back(typed);
            }
        }
        return found;
    }
    template <typename W>
    static W* first(const QWidget& root) {
        const auto found = all<W>(root);
        return found.empty() ? nullptr : found.front();
    }
    template <typename W = QWidget>
    static W* byId(QWidget& root, const QString& id) {
        for (QWidget* widget : root.findChildren<QWidget*>(id)) {
            if (auto* typed = dynamic_cast<W*>(widget)) {
                return typed;
            }
        }
        return nullptr;
    }
    // The widget whose key (the elementKey property) is `key`.
    static QWidget* byKey(QWidget& root, const QString& key) {
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            if (widget->property("elementKey").toString() == key) {
                return widget;
            }
        }
        return nullptr;
    }
    static QString kindOf(const QWidget& widget) {
        const auto element = visualElementOf(widget);
        return element ? element->kind : QString();
    }
    static QString identifierOf(const QWidget& widget) {
        return widget.property(VisualElementProperties::accessibilityIdentifier).toString();
    }

    static void key(QWidget& widget, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&widget, &release);
    }
    // A left click in the middle of a widget, as the pointer gives it.
    static void click(QWidget& widget) {
        const QPointF local = QRectF(widget.rect()).center();
        const QPointF global = widget.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &release);
    }
    // Runs the press action of a widget's accessibility node.
    static void pressAccessibly(QWidget& widget) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&widget);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->actionInterface(), nullptr);
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    // Fails for every visible text of `root` that is cut (lines over its limit, an ellipsis, a box
    // lower than its lines) and every call-to-action narrower than its label needs.
    static void expectNothingCut(QWidget& root, const std::string& where) {
        for (Text* text : all<Text>(root)) {
            if (!text->isVisibleTo(&root) || text->width() <= 0) {
                continue;
            }
            const QString name = text->objectName().isEmpty() ? text->text().left(30) : text->objectName();
            EXPECT_FALSE(text->currentLayout().didExceedMaxLines()) << where << ": " << name.toStdString() << " is cut";
            // Fractional design heights are rounded to pixels; a cut line would be far more.
            EXPECT_GE(text->height() + 1, text->heightForWidth(text->width()))
                << where << ": " << name.toStdString() << " is lower than its lines";
        }
        for (R11Cta* button : all<R11Cta>(root)) {
            if (!button->isVisibleTo(&root)) {
                continue;
            }
            EXPECT_GE(button->width(), button->sizeHint().width())
                << where << ": the button " << button->label().toStdString() << " is narrower than its label";
        }
    }

    VirtualScheduler& clock() { return *clock_; }

private:
    std::unique_ptr<VirtualScheduler> clock_;
};

}  // namespace quorbel
