#pragma once

#include "commandline.h"

#include "ui/form/form.h"

#include <QApplication>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace ui {

// The application object: the program's title, its forms and event loop, and the reports of
// errors that escape event handlers.
//
// Its title is taken from the executable's file name (see titleFromFileName()) and is the
// caption of the standard error box. It owns the forms it creates; the first becomes the main
// form. The program's icon is the resource ":/icons/MAINICON.png" when the program has one.
// The toolkit's own words (standard buttons) are in the user's language where Qt's translations
// are installed; the program's own texts are not translated. While the database session starts,
// the busy cursor is shown; a database that needs a login asks for it in the "Database Login"
// dialog. When the system's locale settings change, the decimal separator of number texts is
// read again.
class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    // Prepares the application for creating forms. Nothing needs preparing on this platform.
    void initialize() {}
    // Creates a form of class Form, stores it in reference as soon as it exists and loads it
    // from its description. When loading fails, reference is set back to nullptr, the
    // half-built form is destroyed and the error passes on. The first form created becomes
    // the main form.
    template <typename Form> void createForm(Form *&reference);
    // Shows the main form at its designed place and size and handles events until terminate()
    // or until the main form is closed. Nothing happens without a main form.
    void run();
    // Ends the event loop once the current event has been handled.
    void terminate();
    TForm *mainForm() const { return m_forms.empty() ? nullptr : m_forms.front().get(); }
    // Destroys the forms, newest first. Their datasets close; the session stays open.
    void destroyForms();

    // The standard error box for error: its message (see errorBoxText()) with the stop icon
    // and an OK button, captioned with the title, blocking the program's other windows until
    // closed; then the window that was active is active again, with the focus on a grid of it
    // whose row is still being edited or inserted (see TDBGrid::focusPendingRow()), or where it
    // was. An EAbort shows nothing.
    void showException(const std::exception &error);
    // Shows the exception being handled in the standard error box; call inside a catch block.
    void handleException();
    // Asked, inside the catch block of the error, when form cannot close because a pending
    // change cannot be written: a box with the error says that the program stays open so that
    // the change is not lost, and offers to quit without it. Returns true, after dropping every
    // pending change of the form (its datasets that hold one are closed), when the user chose
    // to quit; false, with the focus back on the pending row, when the user stays (the
    // default, and Esc). An EAbort asks nothing and stays.
    bool closeRefused(QWidget *form);

    // Delivers events; an error escaping an event's handling is shown in the standard error
    // box and the program goes on.
    bool notify(QObject *receiver, QEvent *event) override;

protected:
    bool event(QEvent *event) override;

private:
    void restoreFocus(QWidget *window);

    std::vector<std::unique_ptr<TForm>> m_forms;
    QString m_title;
};

// The application object while it exists; nullptr otherwise.
extern TApplication *Application;

// Runs a program: answers --help, --help-all, --version and a bad command line without a
// display (see answerWithoutDisplay()), else creates the application object, gives it the name
// of the program's desktop entry (info.desktopFileName), reads the command line (see
// readCommandLine()), calls mainRoutine, then shuts down: the forms are destroyed and the
// default database session is closed, last. A database file named on the command line is the
// default session's info.fileAlias for the run. Returns the exit code: that of the command line
// when it ends the program before mainRoutine (--help, --version, a bad option), else 0, or 1 when
// an error escaped mainRoutine, which is first shown in the last-resort "Application Error" box
// (and written to the standard error stream).
int runProgram(int &argc, char **argv, const std::function<void()> &mainRoutine,
               const ProgramInfo &info = {});

// Shows the last-resort "Application Error" box for error: its class, module, address and
// message (see applicationErrorText()), stop icon, OK button, no owner.
void showApplicationError(const std::exception &error);

template <typename Form> void TApplication::createForm(Form *&reference)
{
    auto form = std::make_unique<Form>();
    reference = form.get();
    try {
        form->loadDescription();
    } catch (...) {
        reference = nullptr;
        throw;
    }
    m_forms.push_back(std::move(form));
}

} // namespace ui
