/*
 * Starts the program by handing runProgram the command line, the program's details and a callback,
 * which initializes the application, creates the main form through Form1 and only then calls
 * run(), whose form must already exist.
 */
#include "unit1.h"

#include "ui/application.h"

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[])
{
    const ui::ProgramInfo info{
        .version = QStringLiteral(COUNTRYSUM_VERSION),
        .description = u"The world's countries in an editable grid, with their row count and"
                       " their area and population totals."_s,
        .fileAlias = u"DBDEMOS"_s,
        .desktopFileName = QStringLiteral(COUNTRYSUM_APP_ID),
    };
    return ui::runProgram(
        argc, argv,
        [] {
            ui::Application->initialize();
            ui::Application->createForm(Form1);
            ui::Application->run();
        },
        info);
}
