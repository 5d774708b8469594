#pragma once

#include <QWidget>

class QLabel;

namespace quorbel {

// The plain page that the App shows while it starts: one status line, centred. Its element id
// (object name) is "application-starting".
class StartingView final : public QWidget {
public:
    explicit StartingView(QWidget* parent = nullptr);

    QString statusText() const;

private:
    QLabel* status_;
};

}  // namespace quorbel
