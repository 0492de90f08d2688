/*
 * Keeps the registry of the program's forms as guarded pointers and delivers application messages
 * to them synchronously through sendEvent. Registration prunes destroyed entries, and Forms and
 * FindForm return only the live ones.
 */
#include "shared/ui/Messages.h"

#include <QCoreApplication>
#include <QPointer>

namespace ui {

namespace {

QList<QPointer<QWidget>>& Registry()
{
    // A function-local static, so the list exists before the first form registers, whatever the
    // order of static initialisation.
    static QList<QPointer<QWidget>> forms;
    return forms;
}

} // namespace

void RegisterForm(QWidget* form)
{
    auto& forms = Registry();
    // Dropping nulled pointers here stops the list from filling with destroyed forms; the contains
    // check keeps a form registered twice from getting each message twice.
    forms.removeAll(QPointer<QWidget>());
    if (!forms.contains(form))
        forms.append(form);
}

QList<QWidget*> Forms()
{
    QList<QWidget*> result;
    for (const auto& form : Registry())
        if (form)
            result.append(form);
    return result;
}

QWidget* FindForm(const QString& name)
{
    for (QWidget* form : Forms())
        if (form->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return form;
    return nullptr;
}

void SendToAllForms(QEvent::Type type, intptr_t wParam, intptr_t lParam)
{
    // A form destroyed by an earlier handler is skipped, not touched.
    const QList<QPointer<QWidget>> forms = Registry();
    for (const auto& form : forms) {
        if (!form)
            continue;
        // A fresh event for each form, so one form's result never carries over to the next.
        TAppMessage message(type, wParam, lParam);
        QCoreApplication::sendEvent(form, &message);
    }
}

intptr_t SendToForm(QWidget* form, QEvent::Type type, intptr_t wParam, intptr_t lParam)
{
    if (!form)
        return 0;
    TAppMessage message(type, wParam, lParam);
    QCoreApplication::sendEvent(form, &message);
    return message.result;
}

} // namespace ui
