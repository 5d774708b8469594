/*
 * Routes calls and event streams between host and App handlers by channel name. Each request is
 * queued as a microtask that looks its handler up when it runs, so a handler installed or removed
 * in the meantime counts. A method call ends in a promise, settled through a MethodResult on the
 * host side or the handler's future on the App side. A listen gets a sink whose state is shared by
 * the channel's entry and the host's copies, so ending it in one place silences all of them.
 */
#include "foundation/channels/channel_registry.h"

#include "foundation/async/scheduler.h"

#include <QThread>
#include <QtGlobal>

#include <map>

namespace quorbel {

// --- MethodResult ----------------------------------------------------------------------------------

struct MethodResult::State {
    State(QString channel, QString method, Promise<ChannelValue> promise)
        : channel(std::move(channel)), method(std::move(method)), promise(std::move(promise)) {}

    // A copy would bring a second destructor that could report the same call as dropped; copies of
    // MethodResult share one State through their pointer instead.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (answered) {
            return;
        }
        // Without a loop (the process is shutting down) the call is abandoned instead.
        if (!Scheduler::hasCurrent()) {
            return;
        }
        qWarning("Channel %s: method %s was dropped without an answer", qUtf8Printable(channel),
                 qUtf8Printable(method));
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // process.
        try {
            promise.completeException(PlatformException(
                QString::fromLatin1(channelReplyDroppedCode),
                QStringLiteral("The host dropped the call %1 on %2 without answering it.").arg(method, channel)));
        } catch (...) {
            // Nothing more can be done from a destructor.
        }
    }

    // True when this is the first answer; logs and refuses any later one.
    bool claim(const char* kind) {
        if (answered) {
            qWarning("Channel %s: method %s was answered more than once; the later answer (%s) is ignored",
                     qUtf8Printable(channel), qUtf8Printable(method), kind);
            return false;
        }
        // Set before the caller settles the promise, so that a further answer made during that
        // step is already refused.
        answered = true;
        return true;
    }

    QString channel;
    QString method;
    Promise<ChannelValue> promise;
    bool answered = false;
};

void MethodResult::success(ChannelValue value) const {
    if (state_ && state_->claim("success")) {
        state_->promise.complete(std::move(value));
    }
}

void MethodResult::error(QString code, std::optional<QString> message, ChannelValue details) const {
    if (state_ && state_->claim("error")) {
        state_->promise.completeException(PlatformException(std::move(code), std::move(message), std::move(details)));
    }
}

void MethodResult::error(const ChannelError& error) const {
    // The parameter hides the member function of the same name, hence the explicit this.
    this->error(error.code, error.message, error.details);
}

void MethodResult::notImplemented() const {
    if (state_ && state_->claim("notImplemented")) {
        state_->promise.completeException(MissingPluginException(state_->channel, state_->method));
    }
}

// A detached result reports false, also after success or error was called on it.
bool MethodResult::isAnswered() const {
    return state_ && state_->answered;
}

// --- EventSink -------------------------------------------------------------------------------------

struct EventSink::State {
    std::uint64_t listenId = 0;
    // Held while the sink is active: the App's stream lives as long as the host's listen.
    std::shared_ptr<detail::ChannelEventTarget> target;
    bool active = true;

    // Releases the target as well, so sink copies that the host keeps after the end no longer hold
    // the App's stream.
    void deactivate() {
        active = false;
        target.reset();
    }
};

void EventSink::success(ChannelValue event) const {
    if (isActive()) {
        // Keep the target alive through the delivery, whatever the App does meanwhile.
        auto target = state_->target;
        target->deliverEvent(state_->listenId, event);
    }
}

void EventSink::error(QString code, std::optional<QString> message, ChannelValue details) const {
    if (isActive()) {
        // A local copy as in success: removing the stream handler during the delivery would reset
        // the pointer in the state.
        auto target = state_->target;
        target->deliverError(state_->listenId, std::make_exception_ptr(PlatformException(
                                                   std::move(code), std::move(message), std::move(details))));
    }
}

void EventSink::endOfStream() const {
    if (isActive()) {
        auto target = state_->target;
        // Ended before the delivery, so an event sent from within deliverEnd goes nowhere. The
        // channel's entry keeps its activeSink, which lets the later cancelOnHost with this id
        // still match and call onCancel.
        state_->deactivate();
        target->deliverEnd(state_->listenId);
    }
}

bool EventSink::isActive() const {
    return state_ && state_->active;
}

// --- ChannelRegistry -------------------------------------------------------------------------------

struct ChannelRegistry::State {
    struct Channel {
        MethodCallHandler hostHandler;
        std::shared_ptr<StreamHandler> streamHandler;
        AppMethodCallHandler appHandler;
        // The listen in progress on the host's stream handler, if any.
        std::shared_ptr<EventSink::State> activeSink;
    };

    // Entries are never erased, so references to them stay valid while handlers run.
    Channel& channel(const QString& name) { return channels[name]; }
    // Looks up without inserting, unlike channel(), so asking about an unknown name leaves the map
    // as it was.
    const Channel* find(const QString& name) const {
        const auto found = channels.find(name);
        return found == channels.end() ? nullptr : &found->second;
    }

    // Silences the sink without a word to the stream handler. Callers that owe the host an
    // onCancel call it themselves afterwards.
    static void endListen(Channel& entry) {
        if (entry.activeSink) {
            entry.activeSink->deactivate();
            entry.activeSink.reset();
        }
    }

    // A std::map keeps its nodes in place on insertion, so a handler may bring in new channels
    // while a reference to an entry is in use.
    std::map<QString, Channel> channels;
    QStringList methodOrder;
    QStringList streamOrder;
    // Counts up from 1, which leaves 0, the default in a new sink state, to no listen.
    std::uint64_t nextListenId = 1;
    QThread* thread = QThread::currentThread();
};

namespace {

// Logs the exception in flight and returns the error that answers for it.
ChannelError handlerFailure(const QString& channel, const QString& method) {
    // Needs an exception in flight, so this function may be called from a catch block only.
    const QString text = failureText(std::current_exception());
    qWarning("Channel %s: handler of %s threw: %s", qUtf8Printable(channel), qUtf8Printable(method),
             qUtf8Printable(text));
    return ChannelError{QString::fromLatin1(channelHandlerFailedCode), text, {}};
}

}  // namespace

// The registry is the lasting owner of the state. Queued microtasks hold it weakly and lock it
// just while they run, so they can tell when the registry is gone.
ChannelRegistry::ChannelRegistry() : state_(std::make_shared<State>()) {}

ChannelRegistry::~ChannelRegistry() = default;

ChannelRegistry& ChannelRegistry::shared() {
    static ChannelRegistry registry;
    return registry;
}

void ChannelRegistry::assertOnOwnThread() const {
    // Checked only where Qt's assertions are compiled in; other builds go on without noticing a
    // wrong thread.
    Q_ASSERT_X(QThread::currentThread() == state_->thread, "ChannelRegistry",
               "channels are used on the thread of the loop that created the registry");
}

void ChannelRegistry::setMethodCallHandler(const QString& channel, MethodCallHandler handler) {
    assertOnOwnThread();
    if (handler && !state_->methodOrder.contains(channel)) {
        state_->methodOrder.append(channel);
    } else if (!handler) {
        state_->methodOrder.removeAll(channel);
    }
    // Removing stores an empty function and keeps the entry, which may still hold a stream handler
    // or an App handler for the same name.
    state_->channel(channel).hostHandler = std::move(handler);
}

bool ChannelRegistry::hasMethodCallHandler(const QString& channel) const {
    const auto* entry = state_->find(channel);
    return entry && entry->hostHandler;
}

void ChannelRegistry::setStreamHandler(const QString& channel, std::shared_ptr<StreamHandler> handler) {
    assertOnOwnThread();
    if (handler && !state_->streamOrder.contains(channel)) {
        state_->streamOrder.append(channel);
    } else if (!handler) {
        state_->streamOrder.removeAll(channel);
    }
    auto& entry = state_->channel(channel);
    // Also when the same handler is set again: a running listen does not survive this call, and
    // its App target is released without an end event.
    State::endListen(entry);
    entry.streamHandler = std::move(handler);
}

bool ChannelRegistry::hasStreamHandler(const QString& channel) const {
    const auto* entry = state_->find(channel);
    return entry && entry->streamHandler;
}

QStringList ChannelRegistry::methodChannelNames() const {
    return state_->methodOrder;
}

QStringList ChannelRegistry::streamChannelNames() const {
    return state_->streamOrder;
}

Future<ChannelValue> ChannelRegistry::invokeHostMethod(const QString& channel, const QString& method,
                                                       ChannelValue arguments) {
    assertOnOwnThread();
    Promise<ChannelValue> promise;
    // Taken first, because the promise is moved into the reply state on the next line.
    auto future = promise.future();
    auto reply = std::make_shared<MethodResult::State>(channel, method, std::move(promise));
    Scheduler::current().scheduleMicrotask(
        [weak = std::weak_ptr<State>(state_), call = MethodCall{method, std::move(arguments)}, channel,
         reply = std::move(reply)]() mutable {
            auto state = weak.lock();
            MethodCallHandler handler;
            if (state) {
                if (const auto* entry = state->find(channel)) {
                    // Copied, so a handler that replaces or removes itself during the call does
                    // not destroy the function that is running.
                    handler = entry->hostHandler;
                }
            }
            // Moved out of the lambda, so that no copy stays behind in the microtask. Once this
            // local is gone, the handler's own copies decide when the call counts as dropped.
            MethodResult result(std::move(reply));
            if (!handler) {
                result.notImplemented();
                return;
            }
            try {
                handler(call, result);
            } catch (...) {
                const auto failure = handlerFailure(channel, call.method);
                // A handler may answer first and throw afterwards. The answer then stands and the
                // exception is only logged; without this check, claim would also warn about a
                // second answer.
                if (!result.isAnswered()) {
                    result.error(failure);
                }
            }
        });
    return future;
}

void ChannelRegistry::setAppMethodCallHandler(const QString& channel, AppMethodCallHandler handler) {
    assertOnOwnThread();
    state_->channel(channel).appHandler = std::move(handler);
}

bool ChannelRegistry::hasAppMethodCallHandler(const QString& channel) const {
    const auto* entry = state_->find(channel);
    return entry && entry->appHandler;
}

Future<ChannelValue> ChannelRegistry::invokeAppMethod(const QString& channel, const QString& method,
                                                      ChannelValue arguments) {
    assertOnOwnThread();
    // Shared, because the microtask passes it on to the completion callback, which may run long
    // after the microtask has ended.
    auto promise = std::make_shared<Promise<ChannelValue>>();
    auto future = promise->future();
    Scheduler::current().scheduleMicrotask([weak = std::weak_ptr<State>(state_),
                                            call = MethodCall{method, std::move(arguments)}, channel,
                                            promise]() {
        auto state = weak.lock();
        AppMethodCallHandler handler;
        if (state) {
            if (const auto* entry = state->find(channel)) {
                handler = entry->appHandler;
            }
        }
        if (!handler) {
            promise->completeException(MissingPluginException(channel, call.method));
            return;
        }
        Future<ChannelValue> answer;
        try {
            answer = handler(call);
        } catch (...) {
            // A handler that throws directly is treated like one whose future fails, so the
            // translation of errors below exists once.
            answer = makeFailedFuture<ChannelValue>(std::current_exception());
        }
        if (!answer.isValid()) {
            // A handler that returns no future has given no answer at all; answering success would
            // tell the host that something happened.
            promise->completeException(PlatformException(
                QStringLiteral("error"),
                QStringLiteral("The App's handler of %1 on %2 gave no answer.").arg(call.method, channel)));
            return;
        }
        // Captures the names and the promise but not the registry's state, so a late answer still
        // gets through after the registry is gone.
        answer.onComplete([promise, channel, method = call.method](std::exception_ptr error,
                                                                   const ChannelValue* value) {
            if (!error) {
                promise->complete(*value);
                return;
            }
            try {
                std::rethrow_exception(error);
            } catch (const PlatformException&) {
                // The original exception is passed on, which keeps its code, message and details.
                promise->completeError(error);
            } catch (const MissingPluginException&) {
                // Built anew with the names of this call, since the caught one may name another
                // channel, for example when the App's handler made a call of its own that nobody
                // handled.
                promise->completeException(MissingPluginException(channel, method));
            } catch (...) {
                // Any other failure of the App's handler is answered as a generic error, as the
                // standard codec does.
                promise->completeException(PlatformException(QStringLiteral("error"), failureText(error)));
            }
        });
    });
    return future;
}

std::uint64_t ChannelRegistry::listenOnHost(const QString& channel, ChannelValue arguments,
                                            std::shared_ptr<detail::ChannelEventTarget> target) {
    assertOnOwnThread();
    // Chosen now rather than in the microtask, so the caller knows the id before the stream
    // handler can send anything under it.
    const std::uint64_t listenId = state_->nextListenId++;
    Scheduler::current().scheduleMicrotask([weak = std::weak_ptr<State>(state_), channel,
                                            arguments = std::move(arguments), target = std::move(target),
                                            listenId]() {
        auto state = weak.lock();
        if (!state) {
            return;
        }
        auto& entry = state->channel(channel);
        // A copy of the pointer keeps the handler alive if it is removed from inside its own
        // onListen or onCancel.
        auto handler = entry.streamHandler;
        if (!handler) {
            target->deliverError(listenId,
                                 std::make_exception_ptr(MissingPluginException(channel, QStringLiteral("listen"))));
            return;
        }
        // Say listen 1 is active when listen 2 arrives: sink 1 dies, onCancel runs, and onListen
        // then gets sink 2. A cancelOnHost for 1 that comes later finds id 2 in the entry and does
        // nothing.
        if (entry.activeSink) {
            // Another stream of this channel was listening: the host hears of its end first.
            State::endListen(entry);
            try {
                handler->onCancel(ChannelValue());
            } catch (...) {
                // Called for its log entry; the returned error is dropped, as a cancel has no
                // caller waiting for an answer.
                handlerFailure(channel, QStringLiteral("cancel"));
            }
        }
        auto sinkState = std::make_shared<EventSink::State>();
        sinkState->listenId = listenId;
        sinkState->target = target;
        // Stored before onListen, so that removing the stream handler from inside that call finds
        // this sink and ends it.
        entry.activeSink = sinkState;
        std::optional<ChannelError> refusal;
        try {
            refusal = handler->onListen(arguments, EventSink(sinkState));
        } catch (...) {
            refusal = handlerFailure(channel, QStringLiteral("listen"));
        }
        if (refusal) {
            // The host may have kept a copy of the refused sink, so it must die too. The target
            // captured by the microtask is still held and can receive the error.
            sinkState->deactivate();
            // onListen may itself have removed or replaced the stream handler, so the entry is
            // cleared only if it still holds this sink. With it cleared, a later cancel finds no
            // match and a refused listen gets no onCancel.
            if (entry.activeSink == sinkState) {
                entry.activeSink.reset();
            }
            target->deliverError(listenId, std::make_exception_ptr(PlatformException(*refusal)));
        }
    });
    return listenId;
}

void ChannelRegistry::cancelOnHost(const QString& channel, ChannelValue arguments, std::uint64_t listenId) {
    assertOnOwnThread();
    Scheduler::current().scheduleMicrotask(
        [weak = std::weak_ptr<State>(state_), channel, arguments = std::move(arguments), listenId]() {
            auto state = weak.lock();
            if (!state) {
                return;
            }
            auto& entry = state->channel(channel);
            if (!entry.activeSink || entry.activeSink->listenId != listenId) {
                // That listen never reached the host, was refused, or was already replaced.
                return;
            }
            // The sink dies before onCancel, so events sent by the handler while it shuts down are
            // not delivered. After endOfStream it is inactive already, and this just clears the
            // entry, so that a repeated cancel does not reach onCancel twice.
            State::endListen(entry);
            if (auto handler = entry.streamHandler) {
                try {
                    handler->onCancel(arguments);
                } catch (...) {
                    handlerFailure(channel, QStringLiteral("cancel"));
                }
            }
        });
}

}  // namespace quorbel
