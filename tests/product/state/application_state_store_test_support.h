#pragma once

#include "foundation/async/async_helpers.h"
#include "foundation/async/virtual_scheduler.h"
#include "foundation/errors/errors.h"
#include "foundation/files/file_operations.h"
#include "foundation/files/file_system_error.h"
#include "product/state/application_state_file.h"
#include "product/state/application_state_store.h"
#include "tests/product/models/qstring_printer.h"
#include "tests/support/async_test_support.h"
#include "tests/support/utf8_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <string>
#include <vector>

namespace quorbel::test {

// "<type name>: <message>" of the failure a future ends with, or "no failure".
template <class T>
QString failureOf(VirtualScheduler& scheduler, const Future<T>& future) {
    try {
        settle(scheduler, future);
    } catch (const Failure& failure) {
        return failure.typeName() + QStringLiteral(": ") + failure.message();
    }
    return QStringLiteral("no failure");
}

inline TutorReply replyWith(const char* text, bool corrected = false) {
    TutorReplyFields fields;
    fields.reply = q(text);
    if (corrected) {
        fields.correctionKind = CorrectionKind::grammar;
        fields.correctionEnglishForm = q("I went home.");
        fields.correctionExplanation = q("Past tense.");
    }
    return TutorReply(std::move(fields));
}

// A store on a real file in a temporary folder, with a disk that can be made slow (each save
// takes `saveDelayMs` of virtual time before it writes) or made to fail, and that records every
// state it was asked to save.
class StateStoreFixture : public ::testing::Test {
protected:
    StateStoreFixture() : path(QDir(folder.path()).filePath(q("support/Quorbel/application-data.json"))) {}

    std::shared_ptr<ApplicationStateStore> makeStore() {
        return ApplicationStateStore::create([this]() { return ApplicationStateStore::loadApplicationState(path); },
                                             [this](ApplicationState state) { return save(std::move(state)); });
    }

    // A loaded store, on the file as it is (the empty state when there is none).
    std::shared_ptr<ApplicationStateStore> loadedStore() {
        auto store = makeStore();
        settle(scheduler, store->load());
        return store;
    }

    Future<void> save(ApplicationState state) {
        saved.push_back(state);
        if (saveDelayMs > 0) {
            co_await delay(std::chrono::milliseconds(saveDelayMs));
        }
        if (failingSaves > 0) {
            --failingSaves;
            throw FileSystemError(q("Cannot write to file"), path + q(".next"), 28);
        }
        co_await ApplicationStateStore::saveApplicationState(path, state);
    }

    // The file as it is now, or empty when there is none.
    QByteArray fileBytes() const {
        return readFileBytes(path).value_or(QByteArray());
    }

    // The file holds exactly the state.
    ::testing::AssertionResult fileHolds(const ApplicationState& state) const {
        const std::string expected = ApplicationStateJson::encodeText(state);
        const QByteArray actual = fileBytes();
        if (actual == QByteArray(expected.data(), static_cast<qsizetype>(expected.size()))) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the file holds " << actual.left(300).toStdString();
    }

    void writeFile(const QByteArray& bytes) {
        createDirectories(QFileInfo(path).absolutePath());
        replaceFileAtomically(path, bytes);
    }

    VirtualScheduler scheduler;
    QTemporaryDir folder;
    QString path;
    std::vector<ApplicationState> saved;
    int saveDelayMs = 0;
    int failingSaves = 0;
};

}  // namespace quorbel::test
