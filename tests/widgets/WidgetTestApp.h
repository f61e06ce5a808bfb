#pragma once

#include "widgets/KsSmallDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QList>

// The GUI application of the widget tests (offscreen), made on first use.
inline QApplication* widgetTestApp()
{
    static int argc = 1;
    static char name[] = "test_widgets";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Sorvane"));
        return a;
    }();
    return app;
}

// The button of a dialog with the given text, or null.
inline QAbstractButton* buttonNamed(QDialog* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Answers every modal box of a test in place of a person.
class ModalAnswerScope
{
public:
    explicit ModalAnswerScope(KsSmallDialog::ModalAnswer answer) { KsSmallDialog::setModalAnswer(std::move(answer)); }
    ~ModalAnswerScope() { KsSmallDialog::setModalAnswer(nullptr); }
};
