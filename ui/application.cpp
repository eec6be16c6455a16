#include "application.h"

#include "errortext.h"
#include "logindialog.h"
#include "notifyevent.h"

#include "ui/grid/dbgrid.h"

#include "db/displaytext.h"
#include "db/exception.h"
#include "db/session.h"

#include <QFile>
#include <QFontMetricsF>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTranslator>
#include <QtMath>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace ui {

TApplication *Application = nullptr;

namespace {

QString messageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const db::Exception *>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

// Message boxes show line breaks as the platform writes them.
QString withPlatformLineBreaks(QString text)
{
    text.replace(u"\r\n"_s, u"\n"_s);
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

// The last-resort box: as wide as its first line, which names the error's class, module and
// address, so that line never wraps; a message box of its own wraps lines past about half the
// screen's width.
class ApplicationErrorBox : public QMessageBox
{
public:
    explicit ApplicationErrorBox(const QString &text)
        : QMessageBox(QMessageBox::Critical, u"Application Error"_s, text, QMessageBox::Ok)
    {
        setTextFormat(Qt::PlainText);
        setWindowModality(Qt::ApplicationModal);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        const auto *label = findChild<QLabel *>(u"qt_msgbox_label"_s);
        if (!label)
            return;
        const QString firstLine = text().section(u'\n', 0, 0);
        const int needed = qCeil(QFontMetricsF(label->font()).horizontalAdvance(firstLine));
        const int missing = needed - label->contentsRect().width();
        if (missing <= 0)
            return;
        const int width = this->width() + missing;
        setFixedSize(width, layout()->totalHeightForWidth(width));
    }
};

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv), m_title(titleFromFileName(applicationFilePath()))
{
    Q_ASSERT(!Application);
    Application = this;
    setErrorSink([] { Application->handleException(); });
    setCloseRefusedSink([](QWidget *form) { return Application->closeRefused(form); });
    if (QFile::exists(u":/icons/MAINICON.png"_s))
        setWindowIcon(QIcon(u":/icons/MAINICON.png"_s));
    // The toolkit's own words (the standard buttons of boxes and dialogs) in the user's
    // language; the program's own texts have no translations.
    auto *toolkitTexts = new QTranslator(this);
    if (toolkitTexts->load(QLocale::system(), u"qtbase"_s, u"_"_s,
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(toolkitTexts);
    connect(&db::TSession::defaultSession(), &db::TSession::starting, this, [](bool busy) {
        if (busy)
            setOverrideCursor(Qt::WaitCursor);
        else
            restoreOverrideCursor();
    });
    db::TSession::defaultSession().setLoginPrompt(&TLoginDialog::prompt);
}

TApplication::~TApplication()
{
    destroyForms();
    db::TSession::defaultSession().setLoginPrompt({});
    setErrorSink(nullptr);
    setCloseRefusedSink(nullptr);
    Application = nullptr;
}

void TApplication::run()
{
    TForm *form = mainForm();
    if (!form)
        return;
    form->show();
    exec();
}

void TApplication::terminate()
{
    // Going through the main form's closing posts a pending row change first; when that
    // fails the program stays, so that nothing typed is lost.
    TForm *form = mainForm();
    if (form && form->isVisible() && !form->close())
        return;
    quit();
}

void TApplication::destroyForms()
{
    while (!m_forms.empty())
        m_forms.pop_back();
}

void TApplication::showException(const std::exception &error)
{
    if (dynamic_cast<const db::EAbort *>(&error))
        return;
    QMessageBox box(QMessageBox::Critical, m_title, errorBoxText(messageOf(error)),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    const QPointer<QWidget> window = activeWindow() ? activeWindow() : mainForm();
    box.exec();
    restoreFocus(window);
}

void TApplication::restoreFocus(QWidget *window)
{
    if (!window || !window->isVisible())
        return;
    // The focus goes where the error left something to finish: to a grid whose row is still
    // being edited or inserted, even when a button was clicked, so that the row can be
    // corrected or dropped with Esc.
    for (TDBGrid *grid : window->findChildren<TDBGrid *>()) {
        if (grid->focusPendingRow())
            break;
    }
    // Without a window manager nobody else gives the window back the keyboard.
    window->activateWindow();
}

void TApplication::handleException()
{
    try {
        throw;
    } catch (const std::exception &error) {
        showException(error);
    } catch (...) {
        showException(db::Exception(u"Unknown error"_s));
    }
}

bool TApplication::closeRefused(QWidget *form)
{
    QString message;
    try {
        throw;
    } catch (const db::EAbort &) {
        return false;
    } catch (const std::exception &error) {
        message = messageOf(error);
    } catch (...) {
        message = u"Unknown error"_s;
    }
    QMessageBox box(QMessageBox::Critical, m_title, errorBoxText(message), QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(u"The program stays open so that the change is not lost. Correct it "
                           "and quit again, or quit without it."_s);
    const QPushButton *leave =
        box.addButton(u"&Quit Without the Change"_s, QMessageBox::DestructiveRole);
    QPushButton *stay = box.addButton(u"&Stay"_s, QMessageBox::RejectRole);
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.setWindowModality(Qt::ApplicationModal);
    const QPointer<QWidget> window = form;
    box.exec();
    if (box.clickedButton() != leave || !window) {
        restoreFocus(window);
        return false;
    }
    // Closing a dataset drops its pending change without asking the database anything, which
    // may be what failed.
    for (TDBGrid *grid : window->findChildren<TDBGrid *>())
        grid->cancelEditor();
    for (db::TDataSet *dataSet : window->findChildren<db::TDataSet *>()) {
        if (dataSet->state() == db::DataSetState::Edit ||
            dataSet->state() == db::DataSetState::Insert)
            dataSet->close();
    }
    return true;
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException();
        return false;
    }
}

bool TApplication::event(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        db::readDecimalSeparator(QLocale::system());
    return QApplication::event(event);
}

void showApplicationError(const std::exception &error)
{
    const QString text = applicationErrorText(error);
    std::fputs(qPrintable(withPlatformLineBreaks(text) + u'\n'), stderr);
    ApplicationErrorBox box(withPlatformLineBreaks(text));
    box.exec();
}

int runProgram(int &argc, char **argv, const std::function<void()> &mainRoutine,
               const ProgramInfo &info)
{
    // Forms scale themselves to the screen's density; the toolkit's own scaling would scale
    // them a second time.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // The application object cannot be made without a display; help and version must be
    // given over ssh and to help2man as well.
    if (const std::optional<int> answered = answerWithoutDisplay(info, argc, argv))
        return *answered;
    int exitCode = 0;
    {
        TApplication application(argc, argv);
        QCoreApplication::setApplicationVersion(info.version);
        QGuiApplication::setDesktopFileName(info.desktopFileName);
        const CommandLine commandLine = readCommandLine(info);
        if (commandLine.exitCode)
            return *commandLine.exitCode;
        db::TSession::defaultSession().setDatabaseFile(info.fileAlias, commandLine.databaseFile);
        try {
            mainRoutine();
        } catch (const std::exception &error) {
            showApplicationError(error);
            exitCode = 1;
        } catch (...) {
            showApplicationError(db::Exception(u"Unknown error"_s));
            exitCode = 1;
        }
        application.destroyForms();
        db::TSession::defaultSession().close();
        db::TSession::defaultSession().setDatabaseFile({}, {});
    }
    return exitCode;
}

} // namespace ui
