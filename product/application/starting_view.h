#pragma once

#include <QWidget>

namespace quorbel {

class ProductWorkArea;
class Text;

// The view that the App shows while it starts: the product work area with one status line,
// "Starting the app…" in the interface language, centred on it. Its element id (object name) is
// "application-starting". Needs the interface locale installed (installInterfaceLocale).
class StartingView final : public QWidget {
public:
    explicit StartingView(QWidget* parent = nullptr);

    QString statusText() const;
    ProductWorkArea* workArea() const { return workArea_; }

private:
    Text* status_;
    ProductWorkArea* workArea_;
};

}  // namespace quorbel
