// Cases for scripts/check_co_await_operands.py (never compiled): each line marked "planted" must be
// found, and no other line. The clean cases below are the shapes the rule allows.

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
    co_return;
}

struct Awaitable {
    auto operator co_await() const { return Awaiter{state, {}}; }
};
