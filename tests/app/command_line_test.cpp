// The window program's --help and --version: text on standard output, status 0, and no display
// needed, run as the real executable.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

Outcome run_kolvane(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without a display a window could not even start: the options must not need one.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    process.start(QString::fromUtf8(KOLVANE_BIN_DIR "/kolvane"), args);
    if (!process.waitForFinished(60000)) return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(CommandLine, HelpAndVersionPrintOnStandardOutputAndSucceed) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Outcome run = run_kolvane({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.startsWith("Usage: kolvane [FOLDER | ARCHIVE.img | FILE]\n")) << run.out.toStdString();
        // It names where this copy's demo cache is, found as the program finds it.
        EXPECT_TRUE(run.out.contains("\n  " + QDir::cleanPath(KOLVANE_BUILD_DATA_DIR "/demo-cache") + "\n"))
            << run.out.toStdString();
        EXPECT_EQ(run.err, "");
    }
    const Outcome version = run_kolvane({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Kolvane " KOLVANE_PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

TEST(CommandLine, OnlyAnExactFirstArgumentAsks) {
    struct Case {
        std::vector<std::string> args;
        QString option;
    };
    const Case cases[] = {
        {{"kolvane"}, ""},
        {{"kolvane", "--help"}, "--help"},
        {{"kolvane", "-h"}, "-h"},
        {{"kolvane", "--version", "x"}, "--version"},
        // Later arguments and look-alikes stay folder names, as every first argument was.
        {{"kolvane", "/data/cache", "--help"}, ""},
        {{"kolvane", "--helpful"}, ""},
        {{"kolvane", "-"}, ""},
        {{"kolvane", ""}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(kolvane::info_option(int(args.size()), argv.data()), c.option) << args.back();
    }
}

}  // namespace
