/*
 * Builds a modal alert with a wrapped message and a Quit button whose click runs quit(), which
 * hides the dialog and ends it with the Accepted result.
 */
#include "output/incompatible_display_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cdk {

IncompatibleDisplayWindow::IncompatibleDisplayWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("incompatibleDisplayAlert"));
  setWindowTitle(tr("Incompatible Display"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  // The name is put in after tr(), so a translation only has to keep the %1 placeholder.
  auto* text = new QLabel(tr("The second display can not show the program output: it has no OpenGL "
                             "acceleration.\nConnect a display that has, then start %1 again.")
                              .arg(QCoreApplication::applicationName()),
                          this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* quitButton = new QPushButton(tr("Quit"), this);
  quitButton->setObjectName(QStringLiteral("quitButton"));
  // Being the default button, it also answers to Enter.
  quitButton->setDefault(true);
  layout->addWidget(quitButton, 0, Qt::AlignRight);
  connect(quitButton, &QPushButton::clicked, this, &IncompatibleDisplayWindow::quit);
}

void IncompatibleDisplayWindow::quit() {
  hide();
  done(QDialog::Accepted);
}

}  // namespace cdk
