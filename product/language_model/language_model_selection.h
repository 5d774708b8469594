#pragma once

#include "foundation/async/change_notifier.h"

#include <QString>

namespace quorbel {

// The model the product uses, as the composition chose it.
class LanguageModelSelection : public ChangeNotifier {
public:
    explicit LanguageModelSelection(QString modelId) : modelId_(std::move(modelId)) {}

    const QString& modelId() const { return modelId_; }
    void setModelId(QString modelId) {
        if (modelId == modelId_) {
            return;
        }
        modelId_ = std::move(modelId);
        notifyListeners();
    }

private:
    QString modelId_;
};

}  // namespace quorbel
