#pragma once

// A fresh, empty XDG_DATA_HOME for as long as the object lives, so that no
// test sees the scan history of another (or of the user).

#include <QTemporaryDir>
#include <QtGlobal>

namespace vantor::test {

class FreshDataHome {
public:
    FreshDataHome() : wasSet_(qEnvironmentVariableIsSet("XDG_DATA_HOME")) {
        saved_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
    }
    ~FreshDataHome() {
        if (wasSet_) {
            qputenv("XDG_DATA_HOME", saved_);
        } else {
            qunsetenv("XDG_DATA_HOME");
        }
    }
    FreshDataHome(const FreshDataHome&) = delete;
    FreshDataHome& operator=(const FreshDataHome&) = delete;

    [[nodiscard]] QString Path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
    bool wasSet_ = false;
};

}  // namespace vantor::test
