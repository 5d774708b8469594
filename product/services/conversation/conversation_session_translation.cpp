// Tutor texts in the learner's language beside the conversation: a committed reply, stored with
// its turn, and the static texts the screen shows. Translations are not operations of the session:
// they run in any status and never change the published state.
#include "product/services/conversation/conversation_session.h"

#include "foundation/errors/errors.h"
#include "product/language_model/model_usage_collector.h"
#include "product/services/conversation/tutor_text_translation_service.h"
#include "product/services/daily_usage_limit.h"
#include "product/services/diagnostics/llm_diagnostic_scope.h"
#include "product/state/application_state_store.h"

namespace quorbel {

// Repeated requests for one turn share a single model call: the first stores its future under the
// turn id and later ones get that same future until the run removes it. A disposed session or a
// marker turn throws straight from the call, while a blocked daily limit comes back as a failed
// future, so callers must handle both forms.
Future<void> ConversationSession::translateTutorReply(ConversationTurn turn) {
    requireNotDisposed();
    if (turn.isMarker()) {
        throw ArgumentError(QStringLiteral("turn"), QStringLiteral("must be a tutor reply"));
    }
    // Tested ahead of the limit, so a turn that already has its translation succeeds even on a
    // blocked day.
    if (turn.tutorReply().learnerTranslation()) {
        return makeReadyFuture();
    }
    if (services_.dailyUsageLimit->view().isBlocked()) {
        return makeFailedFuture<void>(std::make_exception_ptr(DailyLimitBlockedException()));
    }
    // The id is copied out first because the turn is moved into the run before the map entry is
    // made.
    const QString turnId = turn.id();
    if (const auto running = replyTranslations_.find(turnId); running != replyTranslations_.end()) {
        return running->second;
    }
    Future<void> translation = runReplyTranslation(std::move(turn));
    replyTranslations_.emplace(turnId, translation);
    return translation;
}

// Translates, then stores the result with the turn. Errors are parked in `failure` because C++
// forbids co_await inside a catch handler, and the usage record below has to be awaited.
Future<void> ConversationSession::runReplyTranslation(ConversationTurn turn) {
    auto self = shared_from_this();
    const QString turnId = turn.id();
    auto collector = std::make_shared<ModelUsageCollector>();
    std::exception_ptr failure;
    // Separates the two ways to fail: still false when the model call failed, true when only the
    // save did.
    bool translated = false;
    try {
        const QString text = turn.tutorReply().reply();
        Future<QString> translating = LlmDiagnosticScope::run(context_.conversationId(), [&]() {
            return ModelUsageScope::run(collector, [&]() { return services_.translation->translate(text); });
        });
        const QString translation = co_await translating;
        translated = true;
        // sourceTurnId() holds a value exactly when isTraining() is true, so the dereference needs
        // no check of its own.
        if (context_.isTraining()) {
            Future<void> saved = services_.store->saveTrainingTutorReplyTranslation(*context_.sourceTurnId(),
                                                                                    translation, turnId, tutor_.id());
            co_await saved;
        } else {
            // The usage travels in the same call as the translation, which is why no separate
            // record follows a success here.
            Future<void> saved =
                services_.store->saveTutorReplyTranslation(translation, turnId, tutor_.id(), collector->total());
            co_await saved;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !translated) {
        // A failed translation still cost what the worker answered; a failed save drops its usage
        // together with the translation.
        Future<void> recorded = recordUsage(collector->total(), false, turnId);
        co_await recorded;
    }
    // Removed on failure too, so the next request starts a new attempt instead of receiving the
    // old failed future.
    replyTranslations_.erase(turnId);
    if (failure) {
        // The stream may have been closed while this coroutine was suspended. Whoever holds the
        // future still gets the error through the rethrow.
        if (!translationFailures_.isClosed()) {
            translationFailures_.add(turnId);
        }
        std::rethrow_exception(failure);
    }
}

// Joins by `key` alone: a second call with the same key during a run gets the running result even
// if its text differs. Finished results are not kept here, so a later call translates again.
Future<QString> ConversationSession::translateStaticTutorText(QString key, QString text) {
    requireNotDisposed();
    if (const auto running = staticTranslations_.find(key); running != staticTranslations_.end()) {
        return running->second;
    }
    if (services_.dailyUsageLimit->view().isBlocked()) {
        return makeFailedFuture<QString>(std::make_exception_ptr(DailyLimitBlockedException()));
    }
    Future<QString> translation = runStaticTranslation(key, std::move(text));
    staticTranslations_.emplace(key, translation);
    return translation;
}

// No turn is saved for these texts, so the usage is recorded separately, after success and failure
// alike, before the key is released.
Future<QString> ConversationSession::runStaticTranslation(QString key, QString text) {
    auto self = shared_from_this();
    auto collector = std::make_shared<ModelUsageCollector>();
    std::exception_ptr failure;
    QString translation;
    try {
        Future<QString> translating = LlmDiagnosticScope::run(context_.conversationId(), [&]() {
            return ModelUsageScope::run(collector, [&]() { return services_.translation->translate(text); });
        });
        translation = co_await translating;
    } catch (...) {
        failure = std::current_exception();
    }
    Future<void> recorded = recordUsage(collector->total(), true);
    co_await recorded;
    staticTranslations_.erase(key);
    if (failure) {
        if (!staticTranslationFailures_.isClosed()) {
            staticTranslationFailures_.add(key);
        }
        std::rethrow_exception(failure);
    }
    co_return translation;
}

}  // namespace quorbel
