#include "commandline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace ui {

namespace {

constexpr int UsageError = 2;

struct ToolkitOption
{
    QString name;
    QString valueName; // empty for an option that takes no value
    QString description;
};

// The toolkit's own options, which the application object takes from the command line before
// the program reads it. --help-all lists them; they are recognised where the arguments are
// read before the application object exists.
const ToolkitOption ToolkitOptions[] = {
    {u"platform"_s, u"name"_s, u"The platform plugin (xcb, wayland, offscreen)."_s},
    {u"platformpluginpath"_s, u"path"_s, u"A folder to look for platform plugins in."_s},
    {u"platformtheme"_s, u"name"_s, u"The platform theme."_s},
    {u"plugin"_s, u"name"_s, u"Loads a further plugin (an input device's)."_s},
    {u"display"_s, u"display"_s, u"The X display to show the windows on (X11)."_s},
    {u"qwindowgeometry"_s, u"geometry"_s, u"The main window's size and place: 800x600+0+0."_s},
    {u"geometry"_s, u"geometry"_s, u"The same as -qwindowgeometry (X11)."_s},
    {u"qwindowicon"_s, u"file"_s, u"The main window's icon."_s},
    {u"qwindowtitle"_s, u"title"_s, u"The main window's title."_s},
    {u"reverse"_s, {}, u"Lays the windows out from right to left."_s},
    {u"session"_s, u"id"_s, u"Restores the desktop session of that id."_s},
    {u"style"_s, u"name"_s, u"The widget style (fusion, windows)."_s},
    {u"stylesheet"_s, u"file"_s, u"A style sheet to apply."_s},
    {u"widgetcount"_s, {}, u"Counts the widgets left undestroyed at the end."_s},
};

struct Options
{
    QCommandLineOption help;
    QCommandLineOption helpAll;
    QCommandLineOption version;
};

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Declares the program's options and argument to parser; with toolkitOptions, the toolkit's
// own options as well, hidden from --help.
Options addOptions(QCommandLineParser &parser, const ProgramInfo &info, bool toolkitOptions)
{
    // Toolkit options are words after one dash ("-style"); the program's own are read the same
    // way, so that "-dash.sqlite" is one unknown option, not eleven letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(info.description);
    Options options{parser.addHelpOption(), QCommandLineOption(u"help-all"_s),
                    parser.addVersionOption()};
    if (!info.fileAlias.isEmpty()) {
        parser.addPositionalArgument(
            u"file"_s,
            u"A SQLite database file to open as %1 for this run; it must exist."_s.arg(
                info.fileAlias),
            u"[file]"_s);
    }
    if (toolkitOptions) {
        for (const ToolkitOption &toolkit : ToolkitOptions) {
            QCommandLineOption option(toolkit.name, toolkit.description, toolkit.valueName);
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        }
    }
    return options;
}

// The argument that made the option name unknown, as it was typed.
QString typedOption(const QStringList &arguments, const QString &name)
{
    for (const QString &argument : arguments.mid(1)) {
        if (argument == u"--"_s)
            break;
        const QString word = argument.mid(argument.startsWith(u"--"_s) ? 2 : 1);
        if (argument.startsWith(u'-') && word.section(u'=', 0, 0) == name)
            return argument;
    }
    return u"-%1"_s.arg(name);
}

// Parses arguments; what is wrong with them, or an empty string.
QString parseError(QCommandLineParser &parser, const QStringList &arguments,
                   const ProgramInfo &info)
{
    if (!parser.parse(arguments)) {
        QString error = parser.errorText();
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty() && !info.fileAlias.isEmpty()) {
            error += u"\nA file whose name starts with '-' comes after '--': %1 -- %2"_s.arg(
                QCoreApplication::applicationName(), typedOption(arguments, unknown.first()));
        }
        return error;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > (info.fileAlias.isEmpty() ? 0 : 1))
        return u"Unexpected argument '%1'."_s.arg(files.constLast());
    if (!files.isEmpty() && files.first().isEmpty())
        return u"The file name is empty."_s;
    return {};
}

QString toolkitOptionsText()
{
    const auto synopsis = [](const ToolkitOption &option) {
        return option.valueName.isEmpty() ? u"-%1"_s.arg(option.name)
                                          : u"-%1 <%2>"_s.arg(option.name, option.valueName);
    };
    qsizetype width = 0;
    for (const ToolkitOption &option : ToolkitOptions)
        width = std::max(width, synopsis(option).size());
    QString text = u"\nQt options:\n"_s;
    for (const ToolkitOption &option : ToolkitOptions)
        text += u"  "_s + synopsis(option).leftJustified(width + 2) + option.description + u'\n';
    return text;
}

// Prints what --help, --help-all or --version asks for and returns 0; std::nullopt when the
// command line asks for none of them.
std::optional<int> printAnswer(const QCommandLineParser &parser, const Options &options,
                               const ProgramInfo &info)
{
    if (parser.isSet(options.help)) {
        print(stdout, parser.helpText());
    } else if (parser.isSet(options.helpAll)) {
        print(stdout, parser.helpText() + toolkitOptionsText());
    } else if (parser.isSet(options.version)) {
        print(stdout, u"%1 %2\n"_s.arg(QCoreApplication::applicationName(), info.version));
    } else {
        return std::nullopt;
    }
    return 0;
}

int printUsageError(const QString &error)
{
    print(stderr, u"%1: %2\nTry '%1 --help' for more information.\n"_s.arg(
                      QCoreApplication::applicationName(), error));
    return UsageError;
}

} // namespace

CommandLine readCommandLine(const ProgramInfo &info)
{
    QCommandLineParser parser;
    const Options options = addOptions(parser, info, false);
    const QString error = parseError(parser, QCoreApplication::arguments(), info);
    if (!error.isEmpty())
        return {printUsageError(error), {}};
    if (const std::optional<int> code = printAnswer(parser, options, info))
        return {code, {}};
    const QStringList files = parser.positionalArguments();
    return {std::nullopt,
            files.isEmpty() ? QString() : QFileInfo(files.first()).absoluteFilePath()};
}

std::optional<int> answerWithoutDisplay(const ProgramInfo &info, int &argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    const Options options = addOptions(parser, info, true);
    const QString error = parseError(parser, arguments, info);
    if (error.isEmpty() && !(parser.isSet(options.help) || parser.isSet(options.helpAll) ||
                             parser.isSet(options.version)))
        return std::nullopt;
    // An application object without windows names the program as the full one would.
    const QCoreApplication application(argc, argv);
    // Read again now that the program has its name, which the message may give.
    if (!error.isEmpty())
        return printUsageError(parseError(parser, arguments, info));
    return printAnswer(parser, options, info);
}

} // namespace ui
