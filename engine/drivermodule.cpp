#include "drivermodule.h"

#include "engineerror.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <mutex>

#include <dlfcn.h>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

// A function of the engine's own library, to find where that library was loaded from.
void anchor() {}

EngineError moduleError(quint16 code, const QString &first, const QString &second,
                        const QString &context)
{
    QList<ErrorEntry> entries{{code, {}, first}};
    if (!second.isEmpty())
        entries.append({code, {}, second});
    if (!context.isEmpty())
        entries.append({code, {}, context});
    return EngineError(code, entries);
}

} // namespace

QString DriverModule::folder()
{
    Dl_info info{};
    // Never a folder relative to the working directory: without a path, no folder.
    if (!dladdr(reinterpret_cast<const void *>(&anchor), &info) || !info.dli_fname ||
        info.dli_fname[0] != '/')
        return {};
    return QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
                           u"/drivers"_s);
}

Driver::Open DriverModule::load(const QString &driver, const QString &fileName,
                                const QString &package, const QString &context)
{
    // Loaded on first use and kept: the databases a module opens run its code.
    static std::mutex mutex;
    static QHash<QString, Driver::Open> loaded;
    std::lock_guard lock(mutex);
    if (const Driver::Open open = loaded.value(fileName))
        return open;

    const QString modules = folder();
    const QString path = modules + u'/' + fileName;
    if (modules.isEmpty() || !QFileInfo(path).isFile()) {
        throw moduleError(
            DriverNotFound, u"The database driver for %1 is not installed"_s.arg(driver),
            package.isEmpty() ? QString() : u"Install the package %1 to use it"_s.arg(package),
            context);
    }
    QLibrary module(path);
    // Never unloaded, not even when the process ends: a module's threads (the PostgreSQL
    // driver's watch) run its code to the very end.
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load()) {
        throw moduleError(DriverNotLoaded,
                          u"The database driver for %1 cannot be loaded"_s.arg(driver),
                          module.errorString(), context);
    }
    const auto entry =
        reinterpret_cast<ModuleEntry>(module.resolve(QT_STRINGIFY(COUNTRYSUM_DRIVER_ENTRY)));
    const Driver::Open open = entry ? entry() : nullptr;
    if (!open) {
        throw moduleError(
            DriverEntryMissing,
            u"The database driver for %1 is not a driver of this program"_s.arg(driver),
            u"Module: %1"_s.arg(path), context);
    }
    loaded.insert(fileName, open);
    return open;
}

} // namespace engine
