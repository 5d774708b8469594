/*
 * Sets up and plays the learner's side of a session. Recordings reach the microphone as input.wav
 * in the audio input folder, so a test puts one there, starts the recording and then waits for its
 * end. The remaining functions find a tutor tile by the name it shows and build the JSON texts
 * that the scripted worker sends back as completions.
 */
#include "tests/e2e/scripted_learner.h"

#include "tests/e2e/program_under_test.h"

#include "foundation/json/json.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <cstdio>

namespace quorbel::e2e {

bool makeFreshFolders(const QString& root, const ProgramUnderTest::Folders& folders) {
    QDir(root).removeRecursively();
    for (const QString& folder : {folders.data, folders.control, folders.audioInput, folders.audioOutput}) {
        if (!QDir().mkpath(folder)) {
            return false;
        }
    }
    return true;
}

std::optional<QString> tutorTileNameKey(const Capture& capture, const QString& name) {
    static const QRegularExpression nameKey(QStringLiteral("^tutor-tile-\\d+-name$"));
    for (const QString& key : capture.keysStartingWith(QStringLiteral("tutor-tile-"))) {
        // The prefix also finds a tile's other keys, so the pattern keeps only those like
        // "tutor-tile-3-name". If two tiles show the same name, the first key found wins.
        if (nameKey.match(key).hasMatch() && capture.label(key) == name) {
            return key;
        }
    }
    return std::nullopt;
}

QString recordingFixture(const char* name) {
    return QStringLiteral(QUORBEL_SOURCE_DIR "/tests/host/fixtures/") + QString::fromLatin1(name);
}

bool speakInto(const QString& audioInputFolder, const QString& wav) {
    const QString target = QDir(audioInputFolder).filePath(QStringLiteral("input.wav"));
    const QString staging = target + QStringLiteral(".next");
    // QFile::copy refuses to overwrite, so a leftover staging file would make it fail. std::rename
    // replaces an existing target in one step, so a reader never opens a half-written input.wav.
    QFile::remove(staging);
    return QFile::copy(wav, staging) &&
           std::rename(staging.toLocal8Bit().constData(), target.toLocal8Bit().constData()) == 0;
}

void silenceInput(const QString& audioInputFolder) {
    QFile::remove(QDir(audioInputFolder).filePath(QStringLiteral("input.wav")));
}

bool waitForTheInputFile(const QString& audioInputFolder, const QString& wav) {
    QFile file(wav);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = file.read(44);
    const quint32 byteRate = qFromLittleEndian<quint32>(header.constData() + 28);
    // For 64044 bytes at 32000 bytes a second this gives 2000 ms, so without a journal the wait
    // ends after 5 seconds.
    const qint64 durationMs = byteRate > 0 ? (file.size() - 44) * 1000 / byteRate : 0;
    const QString journal = QDir(audioInputFolder).filePath(QStringLiteral("captures.jsonl"));
    QElapsedTimer elapsed;
    elapsed.start();
    // Lines already in the journal belong to earlier recordings; counting them first keeps an old
    // "fileEnded" from ending this wait. Once the journal has any line, only a new event counts,
    // not the duration.
    const std::size_t before = ProgramUnderTest::jsonLines(journal).size();
    return turnLoopUntil(
        [&]() {
            const std::vector<QJsonObject> lines = ProgramUnderTest::jsonLines(journal);
            for (std::size_t i = before; i < lines.size(); ++i) {
                if (lines[i].value(QStringLiteral("event")).toString() == QLatin1String("fileEnded")) {
                    return true;
                }
            }
            return lines.empty() && elapsed.elapsed() > durationMs + 3000;
        },
        std::chrono::seconds(60));
}

QString tutorReplyObject(const QString& reply, const std::optional<QString>& form, const std::optional<QString>& why) {
    Json object = Json::object();
    object["reply"] = toJsonText(reply);
    object["correctionEnglishForm"] = form ? Json(toJsonText(*form)) : Json(nullptr);
    object["correctionExplanation"] = why ? Json(toJsonText(*why)) : Json(nullptr);
    return fromJsonText(writeJson(object));
}

QString singleField(const char* name, const QString& value) {
    Json object = Json::object();
    object[name] = toJsonText(value);
    return fromJsonText(writeJson(object));
}

WorkerAnswer nameExtractionAnswer(const WorkerRequest& request) {
    static const QRegularExpression named(QStringLiteral("name is (\\w+)"), QRegularExpression::CaseInsensitiveOption);
    // "My name is anna" gives {"value":"Anna"}. Only one word is taken, and without a match the
    // capture is empty, which must be caught before name[0] is touched.
    QString name = named.match(request.userText).captured(1);
    if (name.isEmpty()) {
        return WorkerAnswer::completionOf(QStringLiteral(R"({"value":null})"));
    }
    name[0] = name[0].toUpper();
    return WorkerAnswer::completionOf(singleField("value", name));
}

}  // namespace quorbel::e2e
