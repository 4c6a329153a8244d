#include "ui/forditas.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>

namespace varkonda {

bool magyar_qt_forditas()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString helyek[] = {
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
    };
    for (const QString& hely : helyek) {
        // Owned by the application, so that it lives as long as the texts it translates.
        auto* t = new QTranslator(app);
        if (t->load(QStringLiteral("qtbase_hu"), hely) && QCoreApplication::installTranslator(t)) {
            // Dates and sizes in the save dialog's detail view follow the same language.
            QLocale::setDefault(QLocale(QLocale::Hungarian, QLocale::Hungary));
            return true;
        }
        delete t;
    }
    return false;
}

} // namespace varkonda
