#pragma once

#include <QString>

#include <exception>

namespace ui {

// The application title that an executable's file name gives: the directory removed, cut at
// the first ".", the first character in upper case and the rest in lower case
// ("/usr/bin/countrysum" gives "Countrysum", "REPORT.BIN.OLD" gives "Report"). A name that
// starts with "." gives an empty title.
QString titleFromFileName(const QString &filePath);

// The text of the standard error box: the message, with a "." appended when the message is not
// empty and its last character comes after "." in character code order. So "...letter" and
// "...?" get one, while "...)", "...!", "...'" and a trailing space or line break do not.
QString errorBoxText(const QString &message);

// Where a code address lies: the file name (without directory) of the loaded module that holds
// it and the address relative to the module's load address.
struct CodeLocation
{
    QString moduleName;
    quintptr offset = 0;
};

// The module holding address. When the address is null or lies in no loaded module, the
// running executable's file name and offset 0.
CodeLocation codeLocationOf(const void *address);

// The text of the last-resort "Application Error" box:
// "Exception <class> in module <module> at <offset>.\r\n<message><.>\r\n", the offset as (at
// least) 8 upper-case hexadecimal digits and "." added unless the message is empty or already
// ends in ".".
QString applicationErrorText(const QString &className, const CodeLocation &location,
                             const QString &message);

// The class name, location and message of any error: those the error carries for our own
// errors, the demangled type name and an unknown location for other exceptions.
QString applicationErrorText(const std::exception &error);

} // namespace ui
