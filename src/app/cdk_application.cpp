/*
 * Sets up the Qt application object and the names that identify the program.
 */
#include "app/cdk_application.h"

namespace cdk {

CDKApplication::CDKApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // With no window left the delegate shows the start panel again, so Qt must not quit by itself.
  setQuitOnLastWindowClosed(false);
}

void setApplicationIdentity(const QString& applicationName, const QString& version) {
  QCoreApplication::setOrganizationName(QStringLiteral("Cuedeck"));
  QCoreApplication::setApplicationName(applicationName);
  QCoreApplication::setApplicationVersion(version);
}

}  // namespace cdk
