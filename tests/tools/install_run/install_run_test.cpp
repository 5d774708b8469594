// Quorbel installed as a learner installs it into their own folder: `cmake --install` with a prefix
// (one with a space in it, as a home folder may have) puts the program, its assets, its icon and
// its desktop entry where the desktop looks for them, and the installed program runs from there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

struct ProgramRun {
    int exitCode = -1;  // -1: ended by a signal, or not at all
    QString output;
};

// Waits for `done`; the bound only ends a test that has already failed.
bool waitUntil(const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 1200 && !done(); ++attempt) {
        QThread::msleep(100);
    }
    return done();
}

ProgramRun finish(QProcess& process) {
    ProgramRun run;
    if (process.waitForFinished(240'000) && process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

ProgramRun runToEnd(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return finish(process);
}

class InstallRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(prefixParent.isValid());
        prefix = QDir(prefixParent.path()).filePath(QStringLiteral("Quorbel learner/.local"));
        const ProgramRun install = runToEnd(QStringLiteral(QUORBEL_CMAKE),
                                     {QStringLiteral("--install"), QStringLiteral(QUORBEL_BUILD_DIR),
                                      QStringLiteral("--prefix"), prefix});
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
    }

    QString installed(const QString& relative) const { return QDir(prefix).filePath(relative); }

    // Starts the installed program offscreen on an empty data folder, with the capture control.
    void start(QProcess& process, const QString& control) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QUORBEL_DATA_DIR"), data.path());
        environment.insert(QStringLiteral("QUORBEL_WORKER_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("QUORBEL_ASSETS_DIR"));
        environment.remove(QStringLiteral("QUORBEL_RELAUNCHED"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(installed(QStringLiteral("bin/quorbel")),
                      {QStringLiteral("--capture-current-control=") + control});
        ASSERT_TRUE(process.waitForStarted(60'000));
    }

    QTemporaryDir prefixParent;
    QTemporaryDir data;
    QString prefix;
};

TEST_F(InstallRunTest, TheDesktopFindsTheInstalledProgramWhichRunsOnItsOwnAssets) {
    // Where XDG looks: the program, its assets, the icon in every size and the desktop entry.
    EXPECT_TRUE(QFileInfo(installed(QStringLiteral("bin/quorbel"))).isExecutable());
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("share/quorbel/assets/texts/shared_english_texts.arb"))));
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        EXPECT_TRUE(QFileInfo::exists(
            installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/app.quorbel.Quorbel.png").arg(size))))
            << size;
    }
    const QString entry = installed(QStringLiteral("share/applications/app.quorbel.Quorbel.desktop"));
    QFile entryFile(entry);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entryFile.readAll()).split(QLatin1Char('\n'));
    // The path has a space: quoted in Exec, plain in TryExec.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"%1\"").arg(installed(QStringLiteral("bin/quorbel")))))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("TryExec=") + installed(QStringLiteral("bin/quorbel"))));
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=app.quorbel.Quorbel")));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (package desktop-file-utils) is missing";
    const ProgramRun validated = runToEnd(validator, {entry});
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    EXPECT_TRUE(validated.output.trimmed().isEmpty()) << validated.output.toStdString();

    // The installed program starts: its App comes up and answers the capture control. A log-out
    // then ends it the orderly way.
    const QTemporaryDir control;
    ASSERT_TRUE(control.isValid());
    QProcess program;
    start(program, control.path());
    const QString events = QDir(control.path()).filePath(QStringLiteral("events.jsonl"));
    const bool ready = waitUntil([&]() {
        QFile file(events);
        return program.state() != QProcess::Running ||
               (file.open(QIODevice::ReadOnly) && file.readAll().contains("app_capture_handler_ready"));
    });
    ASSERT_TRUE(ready);
    ASSERT_EQ(program.state(), QProcess::Running) << QString::fromUtf8(program.readAll()).toStdString();
    program.terminate();  // SIGTERM
    const ProgramRun ended = finish(program);
    EXPECT_EQ(ended.exitCode, 0) << ended.output.toStdString();

    // Its assets are those installed with it: one missing there stops the start-up and is named,
    // although the source tree it was built from still holds it.
    ASSERT_TRUE(QFile::remove(installed(QStringLiteral("share/quorbel/assets/texts/shared_english_texts.arb"))));
    QProcess missing;
    start(missing, control.path());
    const ProgramRun failed = finish(missing);
    EXPECT_EQ(failed.exitCode, 1) << failed.output.toStdString();
    EXPECT_TRUE(failed.output.contains(QStringLiteral("assets/texts/shared_english_texts.arb")))
        << failed.output.toStdString();
    EXPECT_TRUE(failed.output.contains(installed(QStringLiteral("share/quorbel/assets"))))
        << failed.output.toStdString();
}

}  // namespace
