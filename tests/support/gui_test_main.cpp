#include <QApplication>
#include <QStandardPaths>
#include <cstdio>
#include <gtest/gtest.h>

namespace {
QtMessageHandler Default = nullptr;

// The offscreen platform says at every window what it cannot do; nothing worth reading.
void QuietOffscreen(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
    if (Text.startsWith(QLatin1String("This plugin does not support")) ||
        Text.contains(QLatin1String("systemTrayWindowChanged")))
        return;
    if (Default)
        Default(Type, Context, Text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(Text));
}
} // namespace

// Widget tests run on Qt's offscreen platform unless told otherwise.
int main(int argc, char** argv) {
    Default = qInstallMessageHandler(QuietOffscreen);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication App(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
