#include "product/screens/conversation/conversation_screen_parts.h"

#include <algorithm>

namespace quorbel {

QString profileEditName(ProfileEdit edit) {
    switch (edit) {
    case ProfileEdit::none: return {};
    case ProfileEdit::name: return QStringLiteral("name");
    case ProfileEdit::level: return QStringLiteral("level");
    }
    return {};
}

QString composerModeName(ComposerMode mode) {
    switch (mode) {
    case ComposerMode::idle: return QStringLiteral("idle");
    case ComposerMode::recording: return QStringLiteral("recording");
    case ComposerMode::processing: return QStringLiteral("processing");
    case ComposerMode::awaitingTranscript: return QStringLiteral("awaitingTranscript");
    case ComposerMode::transcribed: return QStringLiteral("transcribed");
    }
    return {};
}

void ConversationDraft::setText(QString text) {
    if (isDisposed()) {
        return;
    }
    caret_ = static_cast<int>(text.size());
    text_ = std::move(text);
    notifyListeners();
}

void ConversationDraft::edit(QString text, int caret) {
    if (isDisposed() || (text == text_ && caret == caret_)) {
        return;
    }
    text_ = std::move(text);
    caret_ = std::clamp(caret, 0, static_cast<int>(text_.size()));
    notifyListeners();
}

void ConversationFieldFocus::requestFocus() {
    if (disposed_) {
        return;
    }
    focused_ = true;
    ++focusRequests_;
    if (handler_) {
        handler_(true);
    }
}

void ConversationFieldFocus::unfocus() {
    if (disposed_) {
        return;
    }
    focused_ = false;
    if (handler_) {
        handler_(false);
    }
}

}  // namespace quorbel
