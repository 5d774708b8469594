// Cases for scripts/check_co_await_operands.py (never compiled): each line marked "planted" must be
// found, and no other line. The clean cases below are the shapes the rule allows.

// The types the cases make: aggregates, and classes that are none.
struct SpeechRecognitionFailureDiagnostic {
    QString reason;
    std::optional<int> code;
    std::optional<QString> domain;
};
namespace files {
struct SaveRequest final : RequestBase {
    QString path;
    int attempts = 1;
    struct Retry {
        int count;
    };
    bool operator==(const SaveRequest&) const = default;
};
}  // namespace files
using Request = files::SaveRequest;
template <typename T>
struct Boxed {
    T value;
};
class Deadline {
public:
    explicit Deadline(int milliseconds) : milliseconds_(milliseconds) {}
    int milliseconds() const { return milliseconds_; }

private:
    int milliseconds_;
};
struct Wrapped : Deadline {
    using Deadline::Deadline;
};
enum class Mode { fast, careful };

Future<void> planted(QString reason, std::vector<int> values) {
    co_await saveDiagnostic(SpeechRecognitionFailureDiagnostic{reason, std::nullopt, std::nullopt});  // planted
    co_await appendLineAsync(path, line, JournalAppend{.createFolder = true});  // planted
    co_await saveDiagnostic({reason, std::nullopt});  // planted
    const auto sent = co_await send(Request{}, reason);  // planted
    co_await run([reason]() { return reason.size(); });  // planted
    co_await run([&] { return values.size(); });  // planted
    co_await run([self = shared_from_this()]() mutable -> Future<void> { co_return; });  // planted
    if (co_await check(Options{2})) {  // planted
        co_return;
    }
    co_await outer(inner(std::pair<int, int>{1, 2}),  // planted
                   other());
    co_return co_await save(Diagnostic{  // planted
        reason,
    });
    // The rest of the full expression counts as well.
    auto value = co_await read(R"json({"key": [1]})json") + Offset{1};  // planted
    // An aggregate made with parentheses, as C++20 allows, is destroyed twice all the same.
    co_await saveDiagnostic(SpeechRecognitionFailureDiagnostic(reason, std::nullopt, std::nullopt));  // planted
    co_await save(files::SaveRequest(reason, 2));  // planted
    co_await save(Request (reason));  // planted
    co_await store(Boxed<QString>(reason));  // planted
    co_await outer(inner(files::SaveRequest::Retry(3)), QString(reason));  // planted
    co_await wait(Deadline(Boxed<int>(5).value));  // planted
}

Future<void> clean(QString reason, std::vector<int> values, const Diagnostic& diagnostic) {
    const SpeechRecognitionFailureDiagnostic named{reason, std::nullopt, std::nullopt};
    co_await saveDiagnostic(named);
    const auto job = [reason]() { return reason.size(); };
    co_await run(job);
    co_await run([]() { return 1; });
    co_await run([](int value) -> Future<int> { co_return value; });
    co_await wait(values[0], lookUp(values)[1]);
    co_await saveDiagnostic(QString(QStringLiteral("{not a brace}")));
    co_await save(/* {a comment} */ diagnostic);
    const std::vector<int> more{1, 2};  // braces outside any operand
    auto text = co_await read(R"json({"key": [1]})json");
    [[maybe_unused]] const int n = co_await count();
    // Classes with constructors (their own or inherited), types defined elsewhere, value
    // initialisation, and member functions that share a type's name.
    co_await wait(Deadline(100), Wrapped(5), Milliseconds(5), QDir(reason), Mode(1));
    co_await save(files::SaveRequest(), Boxed<int>());
    co_await queue.SaveRequest(reason, 1);
    co_await queue->Boxed(reason);
    const files::SaveRequest request(reason, 2);
    co_await save(request);
    co_return;
}

struct Awaitable {
    auto operator co_await() const { return Awaiter{state, {}}; }
};
