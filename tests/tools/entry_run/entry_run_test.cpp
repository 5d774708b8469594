// The program on a fresh data folder under Xvfb (offscreen when xvfb-run is missing): it opens on
// the welcome screen, the keyboard leads to tutor selection and a pointer click on a card to
// dialect selection; each screen's screenshot, at the window's size and narrow, is written to
// <build>/entry-run for people to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

TEST(EntryRunTest, AFreshDataFolderOpensOnTheWelcomeScreenAndTheLearnerReachesDialectSelection) {
    QTemporaryDir data;
    const QString shots = QStringLiteral(QUORBEL_PROBE_SHOTS_DIR);
    QDir(shots).removeRecursively();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORBEL_DATA_DIR"), data.path());
    environment.insert(QStringLiteral("QUORBEL_ASSETS_DIR"), QStringLiteral(QUORBEL_SOURCE_ASSETS));
    environment.insert(QStringLiteral("QUORBEL_WORKER_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("QUORBEL_PROBE_SHOTS"), shots);
    environment.remove(QStringLiteral("QUORBEL_RELAUNCHED"));
    QProcess process;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const bool display = !xvfb.isEmpty();
    if (display) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProgram(xvfb);
        process.setArguments({QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1200x24"),
                              QStringLiteral(QUORBEL_ENTRY_PROBE)});
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProgram(QStringLiteral(QUORBEL_ENTRY_PROBE));
    }
    process.setProcessEnvironment(environment);
    process.start();
    ASSERT_TRUE(process.waitForStarted(60'000));
    ASSERT_TRUE(process.waitForFinished(240'000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(output.split(QLatin1Char('\n')),
              (QStringList{"destination=welcome", "destination=tutorSelection", "destination=dialectSelection"}))
        << output.toStdString() << "\n"
        << errors.toStdString();
    for (const char* screen : {"welcome", "tutorSelection", "dialectSelection"}) {
        const QImage wide(QDir(shots).filePath(QString::fromLatin1(screen) + QStringLiteral("-1440x1004.png")));
        const QImage narrow(QDir(shots).filePath(QString::fromLatin1(screen) + QStringLiteral("-narrow.png")));
        EXPECT_EQ(wide.size(), QSize(1440, 1004)) << screen;
        EXPECT_EQ(narrow.size(), QSize(1024, 768)) << screen;
    }
}

}  // namespace
