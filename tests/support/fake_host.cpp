/*
 * Plays the host's side of the channels of a ChannelRegistry. A method call comes from the
 * registry into FakeMethodChannel::handle(), which records it, picks a FakeAnswer and lets apply()
 * answer the reply, keep it or drop it. Events go the other way: a listen stores its sink in the
 * channel's Handler, and the send methods push into that sink. Scripts, records and held replies
 * have no lock, so they must be used from the loop's thread.
 */
#include "tests/support/fake_host.h"

#include "foundation/errors/errors.h"

namespace quorbel::test {

// --- FakeAnswer ------------------------------------------------------------------------------------

FakeAnswer FakeAnswer::value(ChannelValue result) {
    FakeAnswer answer;
    answer.kind_ = Kind::value;
    answer.value_ = std::move(result);
    return answer;
}

FakeAnswer FakeAnswer::error(QString code, std::optional<QString> message, ChannelValue details) {
    FakeAnswer answer;
    answer.kind_ = Kind::error;
    answer.error_ = ChannelError{std::move(code), std::move(message), std::move(details)};
    return answer;
}

FakeAnswer FakeAnswer::notImplemented() {
    // A default FakeAnswer already has this kind, which is also how handle() answers a method
    // without a script.
    return FakeAnswer();
}

FakeAnswer FakeAnswer::hold() {
    FakeAnswer answer;
    answer.kind_ = Kind::hold;
    return answer;
}

FakeAnswer FakeAnswer::drop() {
    FakeAnswer answer;
    answer.kind_ = Kind::drop;
    return answer;
}

FakeAnswer FakeAnswer::after(Milliseconds delay, FakeAnswer next) {
    FakeAnswer answer;
    answer.kind_ = Kind::after;
    answer.delay_ = delay;
    // A class cannot hold itself by value, hence the pointer; copies of this answer share the one
    // next answer, which is const.
    answer.next_ = std::make_shared<const FakeAnswer>(std::move(next));
    return answer;
}

FakeAnswer FakeAnswer::custom(Handler handler) {
    FakeAnswer answer;
    answer.kind_ = Kind::custom;
    answer.handler_ = std::move(handler);
    return answer;
}

// Uses up the reply but not the answer: it is const and copies its value or error out, so a
// standing answer serves any number of calls.
void FakeAnswer::apply(const MethodCall& call, MethodResult result, std::deque<MethodResult>& held) const {
    switch (kind_) {
    case Kind::value:
        result.success(value_);
        return;
    case Kind::error:
        result.error(error_);
        return;
    case Kind::notImplemented:
        result.notImplemented();
        return;
    case Kind::hold:
        held.push_back(std::move(result));
        return;
    case Kind::drop:
        // The reply is destroyed unanswered when this returns, and that is the drop.
        return;
    // Delays add up: after(10 ms, after(20 ms, value)) answers 30 ms after the call. The timer
    // shares ownership of the next answer, so changing the script meanwhile does not matter. The
    // channel's held queue is not captured, as the channel may be gone when the timer fires.
    case Kind::after:
        // The timer keeps the reply until the delay ends.
        Scheduler::current().startTimer(delay_, [next = next_, call, result = std::move(result)]() mutable {
            std::deque<MethodResult> ignored;
            next->apply(call, std::move(result), ignored);
        });
        return;
    case Kind::custom:
        handler_(call, std::move(result));
        return;
    }
}

// --- FakeMethodChannel -----------------------------------------------------------------------------

FakeMethodChannel::FakeMethodChannel(ChannelRegistry& registry, QString name)
    : registry_(registry), name_(std::move(name)), alive_(std::make_shared<bool>(true)) {
    // The registry can still have this handler after the fake has ended, since the destructor does
    // not remove it. The weak pointer tells whether `this` is still valid before it is used.
    registry_.setMethodCallHandler(name_, [this, alive = std::weak_ptr<bool>(alive_)](const MethodCall& call,
                                                                                       MethodResult result) {
        if (alive.lock()) {
            handle(call, std::move(result));
        } else {
            result.notImplemented();
        }
    });
}

FakeMethodChannel::~FakeMethodChannel() {
    // From here on the registered handler answers "not implemented" instead of touching the
    // members that are about to go.
    alive_.reset();
}

FakeMethodChannel& FakeMethodChannel::on(const QString& method, FakeAnswer answer) {
    standing_.insert_or_assign(method, std::move(answer));
    return *this;
}

FakeMethodChannel& FakeMethodChannel::onNext(const QString& method, FakeAnswer answer) {
    queued_[method].push_back(std::move(answer));
    return *this;
}

// Queued answers win over the standing one: after on(m, A), onNext(m, B) and onNext(m, C), four
// calls get B, C, A, A. The chosen answer is a local copy, so a custom handler may script the same
// method again while it runs.
void FakeMethodChannel::handle(const MethodCall& call, MethodResult result) {
    calls_.push_back(call);
    auto& queue = queued_[call.method];
    FakeAnswer answer;
    if (!queue.empty()) {
        answer = std::move(queue.front());
        queue.pop_front();
    } else if (const auto standing = standing_.find(call.method); standing != standing_.end()) {
        answer = standing->second;
    }
    answer.apply(call, std::move(result), held_[call.method]);
}

std::vector<MethodCall> FakeMethodChannel::callsTo(const QString& method) const {
    std::vector<MethodCall> result;
    for (const auto& call : calls_) {
        if (call.method == method) {
            result.push_back(call);
        }
    }
    return result;
}

int FakeMethodChannel::callCount(const QString& method) const {
    return static_cast<int>(callsTo(method).size());
}

int FakeMethodChannel::heldCount(const QString& method) const {
    const auto found = held_.find(method);
    // Looks up with find() because operator[] would add an entry, which a const method cannot do.
    return found == held_.end() ? 0 : static_cast<int>(found->second.size());
}

MethodResult FakeMethodChannel::takeHeld(const QString& method) {
    auto& held = held_[method];
    if (held.empty()) {
        throw StateError(QStringLiteral("No held call of %1 on %2.").arg(method, name_));
    }
    MethodResult result = std::move(held.front());
    held.pop_front();
    return result;
}

Future<ChannelValue> FakeMethodChannel::invokeOnApp(const QString& method, ChannelValue arguments) {
    return registry_.invokeAppMethod(name_, method, std::move(arguments));
}

void FakeMethodChannel::unregister() {
    // The script and the records stay, but nothing registers this object again;
    // FakeHost::methodChannel() goes on returning it for the name.
    registry_.setMethodCallHandler(name_, {});
}

// --- FakeEventChannel ------------------------------------------------------------------------------

class FakeEventChannel::Handler final : public StreamHandler {
public:
    std::optional<ChannelError> onListen(const ChannelValue& arguments, EventSink sink) override {
        // Recorded before the refusal is looked at, so refused listens count in listenCount() and
        // listenArguments() too. A refusal leaves the current sink as it was.
        listenArguments.push_back(arguments);
        ++listens;
        if (refusal) {
            return refusal;
        }
        this->sink = std::move(sink);
        return std::nullopt;
    }

    void onCancel(const ChannelValue&) override {
        ++cancels;
        // Letting go of the sink here is what stops the send methods after a cancel.
        sink = EventSink();
    }

    EventSink sink;
    std::optional<ChannelError> refusal;
    std::vector<ChannelValue> listenArguments;
    int listens = 0;
    int cancels = 0;
};

FakeEventChannel::FakeEventChannel(ChannelRegistry& registry, QString name)
    : registry_(registry), name_(std::move(name)), handler_(std::make_shared<Handler>()) {
    registry_.setStreamHandler(name_, handler_);
}

FakeEventChannel::~FakeEventChannel() = default;

void FakeEventChannel::refuseListens(std::optional<ChannelError> error) {
    handler_->refusal = std::move(error);
}

bool FakeEventChannel::isListening() const {
    return handler_->sink.isActive();
}

int FakeEventChannel::listenCount() const {
    return handler_->listens;
}

int FakeEventChannel::cancelCount() const {
    return handler_->cancels;
}

std::vector<ChannelValue> FakeEventChannel::listenArguments() const {
    return handler_->listenArguments;
}

bool FakeEventChannel::send(ChannelValue event) {
    if (!isListening()) {
        return false;
    }
    handler_->sink.success(std::move(event));
    return true;
}

bool FakeEventChannel::sendError(QString code, std::optional<QString> message, ChannelValue details) {
    if (!isListening()) {
        return false;
    }
    handler_->sink.error(std::move(code), std::move(message), std::move(details));
    return true;
}

bool FakeEventChannel::endOfStream() {
    if (!isListening()) {
        return false;
    }
    handler_->sink.endOfStream();
    return true;
}

void FakeEventChannel::unregister() {
    registry_.setStreamHandler(name_, nullptr);
}

// --- FakeHost --------------------------------------------------------------------------------------

FakeHost::FakeHost(ChannelRegistry& registry) : registry_(registry) {}

FakeMethodChannel& FakeHost::methodChannel(const QString& name) {
    // The lookup adds an empty slot for a new name, filled just below. Asking for a channel is
    // thus what registers it: a test does so before the App calls, and later requests for the name
    // give the same object with its script and records.
    auto& slot = methodChannels_[name];
    if (!slot) {
        slot = std::make_unique<FakeMethodChannel>(registry_, name);
    }
    return *slot;
}

FakeEventChannel& FakeHost::eventChannel(const QString& name) {
    auto& slot = eventChannels_[name];
    if (!slot) {
        slot = std::make_unique<FakeEventChannel>(registry_, name);
    }
    return *slot;
}

}  // namespace quorbel::test
