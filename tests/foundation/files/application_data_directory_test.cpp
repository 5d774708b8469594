/*
 * Checks which folder is chosen for the application's data, given a set of environment variables.
 * A table of cases covers the order of preference and the values that are passed over, a second
 * test the sets that lead to no folder, and a last one the call that reads the real process
 * environment. The first two build their environments from scratch, so the machine's own settings
 * do not affect them.
 */
#include "foundation/files/application_data_directory.h"
#include "foundation/files/file_system_error.h"

#include <gtest/gtest.h>

#include <QDir>

namespace quorbel {
namespace {

struct DirectoryCase {
    const char* name;
    QStringList variables;  // NAME=value
    QString expected;
};

// Starts from an empty environment and adds the listed variables. The split is at the first '=',
// so "XDG_DATA_HOME=" gives a variable that is set but empty, which is not the same as one left
// out.
QProcessEnvironment environmentOf(const QStringList& variables) {
    QProcessEnvironment environment;
    for (const QString& variable : variables) {
        const auto equals = variable.indexOf(QLatin1Char('='));
        environment.insert(variable.left(equals), variable.mid(equals + 1));
    }
    return environment;
}

TEST(ApplicationDataDirectoryTest, ResolvesOverridesThenXdgThenHome) {
    const DirectoryCase cases[] = {
        {"home only", {QStringLiteral("HOME=/home/lea")}, QStringLiteral("/home/lea/.local/share/Quorbel")},
        {"xdg data home",
         {QStringLiteral("HOME=/home/lea"), QStringLiteral("XDG_DATA_HOME=/data/lea/")},
         QStringLiteral("/data/lea/Quorbel")},
        {"relative xdg data home is ignored",
         {QStringLiteral("HOME=/home/lea"), QStringLiteral("XDG_DATA_HOME=data")},
         QStringLiteral("/home/lea/.local/share/Quorbel")},
        {"empty xdg data home is ignored",
         {QStringLiteral("HOME=/home/lea"), QStringLiteral("XDG_DATA_HOME=")},
         QStringLiteral("/home/lea/.local/share/Quorbel")},
        {"override wins",
         {QStringLiteral("HOME=/home/lea"), QStringLiteral("XDG_DATA_HOME=/data/lea"),
          QStringLiteral("QUORBEL_DATA_DIR=/tmp/run-1/")},
         QStringLiteral("/tmp/run-1")},
        {"relative override is made absolute",
         {QStringLiteral("QUORBEL_DATA_DIR=run/../data")},
         QDir::cleanPath(QDir::currentPath() + QStringLiteral("/data"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applicationDataDirectory(environmentOf(c.variables)).toStdString(), c.expected.toStdString());
    }
}

TEST(ApplicationDataDirectoryTest, FailsWhenNoDirectoryCanBeFound) {
    // Both sets leave nothing usable: the first has no variables, the second a relative XDG path
    // and an empty HOME.
    for (const QStringList& variables :
         {QStringList{}, QStringList{QStringLiteral("XDG_DATA_HOME=relative"), QStringLiteral("HOME=")}}) {
        EXPECT_THROW((void)applicationDataDirectory(environmentOf(variables)), FileSystemError);
    }
}

TEST(ApplicationDataDirectoryTest, ReadsTheProcessEnvironment) {
    const QByteArray previous = qgetenv("QUORBEL_DATA_DIR");
    // qgetenv() returns an empty array both for an unset and for an empty variable, so this is
    // asked separately to restore the right one of the two.
    const bool hadPrevious = qEnvironmentVariableIsSet("QUORBEL_DATA_DIR");
    qputenv("QUORBEL_DATA_DIR", "/tmp/quorbel-data-test");
    EXPECT_EQ(applicationDataDirectory().toStdString(), "/tmp/quorbel-data-test");
    if (hadPrevious) {
        qputenv("QUORBEL_DATA_DIR", previous);
    } else {
        qunsetenv("QUORBEL_DATA_DIR");
    }
}

}  // namespace
}  // namespace quorbel
