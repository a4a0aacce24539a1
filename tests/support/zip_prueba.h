#pragma once

// An archive written part by part, each part stored as given: workbooks no spreadsheet program
// would write reach the readers as they are.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <zip.h>

namespace prueba {

// False when the archive could not be written.
inline bool escribeZip(const QString& archivo, const QMap<QString, QByteArray>& partes) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(archivo).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    // libzip reads the buffers on close: `partes` holds them until then
    for (auto it = partes.cbegin(); it != partes.cend(); ++it) {
        zip_source_t* s = zip_source_buffer(z, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        if (!s || zip_file_add(z, it.key().toUtf8().constData(), s, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

} // namespace prueba
