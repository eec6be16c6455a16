#include "unit1.h"

#include "ui/application.h"

int main(int argc, char *argv[])
{
    return ui::runProgram(argc, argv, [] {
        ui::Application->initialize();
        ui::Application->createForm(Form1);
        ui::Application->run();
    });
}
