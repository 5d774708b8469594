#pragma once

#include <QString>
#include <QWidget>

#include <exception>

namespace quorbel {

class Text;

// The product's plain page: the product background (0xFFF4EFE6) around one child view.
class ProductSurface final : public QWidget {
public:
    static constexpr QRgb backgroundColour = 0xFFF4EFE6;
    explicit ProductSurface(QWidget* parent = nullptr);
};

// One status line centred on a plain page, line height 1.4. The view's element id is `key`.
class ProductStatusView final : public QWidget {
public:
    ProductStatusView(const QString& text, const QString& key, QWidget* parent = nullptr);
    QString text() const;

private:
    Text* text_;
};

// "The app could not start: " followed by the error's text, in the interface language, centred on a
// plain page, line height 1.4. The text element's id is "application-startup-failure".
class StartupFailureView final : public QWidget {
public:
    static inline const QString textKey = QStringLiteral("application-startup-failure");
    explicit StartupFailureView(const std::exception_ptr& error, QWidget* parent = nullptr);
    QString text() const;

private:
    Text* text_;
};

// What a destination shows while its screen is not part of the product yet: its name on a plain
// page. The view's element id is `key`.
class DestinationPlaceholderView final : public QWidget {
public:
    DestinationPlaceholderView(const QString& name, const QString& key, QWidget* parent = nullptr);
    QString text() const;

private:
    Text* text_;
};

}  // namespace quorbel
