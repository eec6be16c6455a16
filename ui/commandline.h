#pragma once

#include <QString>

#include <optional>

namespace ui {

// What a program says of itself on its command line.
struct ProgramInfo
{
    // The program's version, shown by --version.
    QString version;
    // One line on what the program does, shown by --help.
    QString description;
    // The database alias that a file named on the command line stands in for; empty when the
    // program takes no file.
    QString fileAlias;
    // The name of the program's desktop entry without ".desktop", by which a desktop matches
    // the program's windows to its entry and icon; empty when it has none.
    QString desktopFileName;
};

// What the command line asks for.
struct CommandLine
{
    // Set when the program is to end at once with this code: 0 after --help, --help-all or
    // --version, 2 after a bad option or argument.
    std::optional<int> exitCode;
    // The absolute path of the database file named, or empty.
    QString databaseFile;
};

// Reads the running application's arguments (those the toolkit has not taken for itself):
// --help, --help-all and --version print their text on the standard output; a bad option, an
// empty file name or a surplus argument prints a message on the standard error. Options are
// words after one dash or two ("-version" is "--version"); a file whose name starts with "-"
// comes after "--".
CommandLine readCommandLine(const ProgramInfo &info);

// Answers --help, --help-all, --version and a bad command line before the application object
// exists, so that they need no display: reads argv as given, the toolkit's own options
// (-platform, -style and the like) among them. Returns 0 once the text is printed when the
// arguments ask for one of them and hold nothing wrong, 2 once what is wrong is printed as
// readCommandLine() prints it; std::nullopt for every other command line.
std::optional<int> answerWithoutDisplay(const ProgramInfo &info, int &argc, char **argv);

} // namespace ui
