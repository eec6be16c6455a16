/*
 * Builds the texts shown for errors, and an application title from a file name. The overload
 * taking an exception gathers a class name, code location and message and passes them to the
 * three-argument overload, which lays out the text. codeLocationOf() supplies module and offset,
 * using the running executable when an address cannot be resolved.
 */
#include "errortext.h"

#include "db/exception.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

using namespace Qt::Literals::StringLiterals;

namespace ui {

QString titleFromFileName(const QString &filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    // Without a dot indexOf() gives -1, and left(-1) returns the whole name.
    QString stem = name.left(name.indexOf(u'.'));
    if (stem.isEmpty())
        return stem;
    return stem.left(1).toUpper() + stem.mid(1).toLower();
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

CodeLocation codeLocationOf(const void *address)
{
    Dl_info info{};
    if (address && dladdr(address, &info) && info.dli_fname && info.dli_fname[0])
        return {QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName(),
                quintptr(address) - quintptr(info.dli_fbase)};
    return {QFileInfo(QCoreApplication::applicationFilePath()).fileName(), 0};
}

QString applicationErrorText(const QString &className, const CodeLocation &location,
                             const QString &message)
{
    // Offset 0x1a2b becomes "00001A2B"; an offset of more than 8 digits is kept whole.
    const QString offset = QString::number(location.offset, 16).toUpper().rightJustified(8, u'0');
    const QString stop = message.isEmpty() || message.endsWith(u'.') ? QString() : u"."_s;
    // The multi-argument arg() replaces all markers in one pass, so a "%1" inside the message
    // stays as text.
    return u"Exception %1 in module %2 at %3.\r\n%4%5\r\n"_s.arg(className, location.moduleName,
                                                                 offset, message, stop);
}

namespace {

QString demangled(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it must be released with free, not
    // delete.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

} // namespace

QString applicationErrorText(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const db::Exception *>(&error))
        return applicationErrorText(own->className(), codeLocationOf(own->address()),
                                    own->message());
    // typeid on a polymorphic reference gives the object's dynamic type; the null address yields
    // offset 00000000.
    return applicationErrorText(demangled(typeid(error)), codeLocationOf(nullptr),
                                QString::fromLocal8Bit(error.what()));
}

} // namespace ui
