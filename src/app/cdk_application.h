#pragma once
// The application object. It has no operations of its own: everything the
// program decides for the whole process lives in its delegate.

#include <QApplication>

namespace cdk {

class CDKApplication : public QApplication {
  Q_OBJECT
 public:
  CDKApplication(int& argc, char** argv);
};

// Names that place the user defaults (QSettings: ~/.config/Cuedeck/Cuedeck Plus X.conf).
void setApplicationIdentity(const QString& applicationName, const QString& version);

}  // namespace cdk
