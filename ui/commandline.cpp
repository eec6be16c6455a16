#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

constexpr int UsageError = 2;

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

CommandLine readCommandLine(const ProgramInfo &info)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(info.description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    if (!info.fileAlias.isEmpty()) {
        parser.addPositionalArgument(
            u"file"_s,
            u"A SQLite database file to open as %1 for this run; it must exist."_s.arg(
                info.fileAlias),
            u"[file]"_s);
    }

    const QString name = QCoreApplication::applicationName();
    QString error;
    if (!parser.parse(QCoreApplication::arguments()))
        error = parser.errorText();
    else if (parser.positionalArguments().size() > (info.fileAlias.isEmpty() ? 0 : 1))
        error = u"Unexpected argument '%1'."_s.arg(parser.positionalArguments().constLast());
    if (!error.isEmpty()) {
        print(stderr, u"%1: %2\nTry '%1 --help' for more information.\n"_s.arg(name, error));
        return {UsageError, {}};
    }
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return {0, {}};
    }
    if (parser.isSet(version)) {
        print(stdout, u"%1 %2\n"_s.arg(name, info.version));
        return {0, {}};
    }
    const QStringList files = parser.positionalArguments();
    return {std::nullopt,
            files.isEmpty() ? QString() : QFileInfo(files.first()).absoluteFilePath()};
}

} // namespace ui
