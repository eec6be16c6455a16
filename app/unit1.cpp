#include "unit1.h"

#include "ui/application.h"

TForm1 *Form1 = nullptr;

void TForm1::ButtonCalculateClick(QObject *) {}

void TForm1::ButtonQuitClick(QObject *)
{
    ui::Application->terminate();
}
